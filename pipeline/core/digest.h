// SHA-256 digests in lower-case hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt {

// A SHA-256 digest fed in pieces.
class Sha256 {
 public:
  // A fresh digest; "cannot start a SHA-256 digest" when the library cannot make one.
  static Result<Sha256> start();

  void update(std::string_view bytes);
  // Feeds the file's next bytes up to `limit` of them, or to its end; a read error is the OS's.
  Status update_from(std::FILE* file, uint64_t limit = std::numeric_limits<uint64_t>::max());
  // The digest of everything fed, in lower-case hexadecimal; ends the digest.
  std::string hex();

 private:
  struct State;
  explicit Sha256(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// SHA-256 of a file's bytes in lower-case hexadecimal, read in pieces.
Result<std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace vt

// The front end's build output, compiled into the program as Brotli data.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"

namespace vt::shell {

struct EmbeddedFile {
  std::string_view key;  // request path, e.g. "/index.html"
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedAssets {
  std::span<const EmbeddedFile> files;
  // Hashes of the scripts for a content-security policy ('sha256-...'); no policy is set.
  std::span<const std::string_view> script_hashes;
};

// The files generated from the front-end build (defined by the generated source).
EmbeddedAssets embedded_front_end();

// The page served for "/" and for paths without a file of their own.
inline constexpr std::string_view kIndexKey = "/index.html";

// The decompressed file stored under `key`; none when there is no such key.
std::optional<Result<std::string>> embedded_content(const EmbeddedAssets& assets,
                                                    std::string_view key);

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace vt::shell

/*
 * Computes SHA-256 through OpenSSL's EVP interface: start makes and initialises a context, update
 * and update_from feed it bytes, and hex finishes it into lower-case hexadecimal. The context sits
 * in a State behind a shared_ptr, so copies of a Sha256 share one digest. sha256_file_hex runs
 * these steps over a whole file.
 */
#include "pipeline/core/digest.h"

#include <openssl/evp.h>

#include <vector>

#include "platform/files.h"

namespace vt {

namespace {
constexpr size_t kReadPiece = 1024 * 1024;
}  // namespace

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Result<Sha256> Sha256::start() {
  auto state = std::make_shared<State>();
  if (!state->ctx || EVP_DigestInit_ex(state->ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Error("cannot start a SHA-256 digest");
  }
  return Sha256(std::move(state));
}

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

Status Sha256::update_from(std::FILE* file, uint64_t limit) {
  std::vector<char> buffer(kReadPiece);
  uint64_t fed = 0;
  while (fed < limit) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    // fread returns 0 both at end of file and on a read error; ferror tells the two apart, and end
    // of file ends feeding as success.
    if (n == 0) {
      if (std::ferror(file)) return last_os_error();
      break;
    }
    update(std::string_view(buffer.data(), n));
    fed += n;
  }
  return {};
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0xA7 gives "a7", so the 32 bytes of a SHA-256 digest give 64
    // characters.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::open_file(file, "rb"), &std::fclose);
  if (!in) return last_os_error();
  VT_ASSIGN_OR_RETURN(Sha256 digest, Sha256::start());
  VT_TRY(digest.update_from(in.get()));
  return digest.hex();
}

}  // namespace vt

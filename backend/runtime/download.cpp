#include "backend/runtime/download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/files.h"

namespace vt::backend {
namespace fs = std::filesystem;

namespace {

constexpr long kMaxRedirects = 10;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  fs::path file;
  const PercentCallback* on_percent = nullptr;
  std::FILE* out = nullptr;
  long status = 0;             // set when the status refused the body
  std::optional<Error> error;  // a failure of ours (file creation or write)
  uint64_t total = 0;
};

Status open_file(Transfer& t) {
  errno = 0;
  t.out = platform::open_file(t.file, "wb");
  if (t.out == nullptr) return errno != 0 ? last_os_error() : Error("cannot create file");
  return {};
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.out == nullptr) {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400 && code <= 599) {
      t.status = code;
      return 0;
    }
    if (Status opened = open_file(t); !opened) {
      t.error = std::move(opened).take_error();
      return 0;
    }
  }
  if (std::fwrite(data, 1, n, t.out) != n) {
    t.error = last_os_error();
    return 0;
  }
  t.total += n;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length > 0 && *t.on_percent) {
    (*t.on_percent)(t.total * 100 / static_cast<uint64_t>(length));
  }
  return n;
}

std::string status_text(long code, const std::string& url) {
  const char* kind = code < 500 ? "client error" : "server error";
  return "HTTP status " + std::string(kind) + " (" + std::to_string(code) + ") for url (" + url +
         ")";
}

}  // namespace

Status download_to_file(const std::string& url, const fs::path& file,
                        const PercentCallback& on_percent) {
  global_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error("failed to build the HTTP client");
  Transfer t;
  t.curl = curl.get();
  t.file = file;
  t.on_percent = &on_percent;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(t.curl, CURLOPT_TIMEOUT, kDownloadTimeoutSeconds);
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadReadSize));
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = curl_easy_perform(t.curl);

  Status result;
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (t.error) {
    result = std::move(*t.error);
  } else if (t.status != 0 || (code >= 400 && code <= 599)) {
    result = Error(status_text(t.status != 0 ? t.status : code, url));
  } else if (rc != CURLE_OK) {
    const std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    result = Error(detail).context("error sending request for url (" + url + ")");
  } else if (t.out == nullptr) {
    result = open_file(t);  // an empty body still leaves its file
  }
  if (t.out != nullptr && std::fclose(t.out) != 0 && result) result = last_os_error();
  return result;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::open_file(file, "rb"), &std::fclose);
  if (!in) return last_os_error();
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Error("cannot start a SHA-256 digest");
  }
  std::vector<unsigned char> buffer(kDownloadReadSize);
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
    EVP_DigestUpdate(ctx.get(), buffer.data(), n);
  }
  if (std::ferror(in.get())) return last_os_error();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace vt::backend

#include "backend/runtime/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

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
  int fd = -1;
  long status = 0;            // set when the status refused the body
  std::optional<Error> error;  // a failure of ours (file creation or write)
  uint64_t total = 0;
};

Status open_file(Transfer& t) {
  t.fd = ::open(t.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.fd < 0) return last_os_error();
  return {};
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.fd < 0) {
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
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(t.fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t.error = w < 0 ? last_os_error() : Error("failed to write whole buffer");
      return 0;
    }
    done += static_cast<size_t>(w);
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
  } else if (t.fd < 0) {
    result = open_file(t);  // an empty body still leaves its file
  }
  if (t.fd >= 0 && ::close(t.fd) != 0 && result) result = last_os_error();
  return result;
}

}  // namespace vt::backend

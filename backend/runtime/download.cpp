/*
 * Streams one HTTP GET into a file through a Transfer record shared by the body callback and
 * download_to_file. download_to_file builds the request and hands http::perform a lambda that
 * passes each body piece to on_body, which creates the file on the first piece of a non-error
 * answer, writes it and reports percent. After perform returns, failures are ranked: our own file
 * error, then a 400–599 status, then a transport failure, then a finished body that never opened
 * the file. The file is closed last.
 */
#include "backend/runtime/download.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "pipeline/http/http.h"

#include "platform/files.h"

namespace vt::backend {
namespace fs = std::filesystem;

namespace {

constexpr long kMaxRedirects = 10;

// A null `out` after the transfer tells download_to_file that no body piece was written.
struct Transfer {
  fs::path file;
  const PercentCallback* on_percent = nullptr;
  std::FILE* out = nullptr;
  std::optional<Error> error;  // a failure of ours (file creation or write)
  uint64_t total = 0;
};

Status open_file(Transfer& t) {
  // Cleared first so that a null return that leaves errno untouched gets the fixed text instead of
  // a stale system error.
  errno = 0;
  t.out = platform::open_file(t.file, "wb");
  if (t.out == nullptr) return errno != 0 ? last_os_error() : Error("cannot create file");
  return {};
}

// Writes one piece of the body; the file is made with the first piece of an answer whose status
// is below 400.
bool on_body(Transfer& t, const http::Arrival& arrival, std::string_view piece) {
  if (t.out == nullptr) {
    const long code = arrival.status();
    // Stops the transfer without setting `error`, so download_to_file reports the status text
    // instead.
    if (code >= 400 && code <= 599) return false;
    if (Status opened = open_file(t); !opened) {
      t.error = std::move(opened).take_error();
      return false;
    }
  }
  if (std::fwrite(piece.data(), 1, piece.size(), t.out) != piece.size()) {
    t.error = last_os_error();
    return false;
  }
  t.total += piece.size();
  const int64_t length = arrival.declared_length();
  // Example: 3 MiB written of a declared 12 MiB gives 3 × 100 ÷ 12 = 25; an empty callback or a
  // length of 0 or less sends nothing.
  if (length > 0 && *t.on_percent) {
    (*t.on_percent)(t.total * 100 / static_cast<uint64_t>(length));
  }
  return true;
}

std::string status_text(long code, const std::string& url) {
  // Codes below 500 are called client errors, so 404 gives "HTTP status client error (404) for url
  // (…)".
  const char* kind = code < 500 ? "client error" : "server error";
  return "HTTP status " + std::string(kind) + " (" + std::to_string(code) + ") for url (" + url +
         ")";
}

}  // namespace

Status download_to_file(const std::string& url, const fs::path& file,
                        const PercentCallback& on_percent) {
  Transfer t;
  t.file = file;
  t.on_percent = &on_percent;
  http::Request request;
  request.url = url;
  request.max_redirects = kMaxRedirects;
  request.timeout = std::chrono::seconds(kDownloadTimeoutSeconds);
  request.read_size = kDownloadReadSize;
  const http::Outcome outcome =
      http::perform(request, [&t](const http::Arrival& arrival, std::string_view piece) {
        return on_body(t, arrival, piece);
      });
  if (outcome.ending == http::Ending::no_client) return Error("failed to build the HTTP client");

  Status result;
  if (t.error) {
    result = std::move(*t.error);
  } else if (outcome.status >= 400 && outcome.status <= 599) {
    result = Error(status_text(outcome.status, url));
  } else if (outcome.ending != http::Ending::done) {
    result = Error(outcome.failure).context("error sending request for url (" + url + ")");
  } else if (t.out == nullptr) {
    // A successful answer with no body pieces still creates the file, and a failure to create it
    // becomes the result.
    result = open_file(t);  // an empty body still leaves its file
  }
  // Runs after every outcome that opened the file; a close failure replaces only a success, never
  // an earlier error.
  if (t.out != nullptr && std::fclose(t.out) != 0 && result) result = last_os_error();
  return result;
}

}  // namespace vt::backend

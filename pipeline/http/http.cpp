/*
 * Sends one HTTP request through libcurl's easy interface, streams the response body to a caller's
 * sink, and reports in an Outcome how the transfer ended. perform turns the Request into handle
 * options, and libcurl calls on_body for each chunk of the body. on_body enforces the body limit
 * and passes each chunk with an Arrival over the handle, so the sink can read the status and
 * announced length. A Receiving record shared by both tells perform why on_body cut the transfer
 * short, which perform checks before libcurl's own result code. The other functions build header
 * lines, check and redact addresses with libcurl's URL parser, and name status codes.
 */
#include "pipeline/http/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "pipeline/json/json.h"

namespace vt::http {

namespace {

// libcurl needs its global setup before the first handle; call_once runs it a single time even
// when several threads reach this together.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Shared between perform and on_body through CURLOPT_WRITEDATA; the two flags tell perform whether
// a zero return from on_body meant an oversized body or a sink that refused.
struct Receiving {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  uint64_t max_body = 0;
  uint64_t received = 0;
  bool too_large = false;
  bool stopped = false;
};

// Returning less than it was given ends the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Receiving*>(user);
  const size_t n = size * count;
  // Compares with the room left instead of adding, so received + n cannot overflow: with max_body
  // 100 and 90 received, a 20-byte chunk is refused. A max_body of 0 means no limit.
  if (r.max_body != 0 && n > r.max_body - r.received) {
    r.too_large = true;
    return 0;
  }
  r.received += n;
  // Arrival wraps the live handle, so the sink can check the status code before using any bytes; a
  // false return stops the transfer.
  if (!(*r.sink)(Arrival(r.curl), std::string_view(data, n))) {
    r.stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

long Arrival::status() const {
  long code = 0;
  // The code received so far, or 0 while no response has arrived.
  curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

int64_t Arrival::declared_length() const {
  // Stays -1 when the response announced no length.
  curl_off_t length = -1;
  curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

Outcome perform(const Request& request, const BodySink& sink) {
  init_curl_once();
  Outcome outcome;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    outcome.ending = Ending::no_client;
    return outcome;
  }
  curl_slist* raw = nullptr;
  for (const std::string& line : request.headers) {
    curl_slist* next = curl_slist_append(raw, line.c_str());
    // A failed append frees the list built so far here, since no unique_ptr owns it yet.
    if (!next) {
      curl_slist_free_all(raw);
      outcome.ending = Ending::no_headers;
      return outcome;
    }
    raw = next;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw);

  Receiving receiving;
  receiving.curl = curl.get();
  receiving.sink = &sink;
  receiving.max_body = request.max_body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  if (!request.protocols.empty()) {
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  }
  // Redirects are followed only with a positive limit; otherwise a 3xx response is handed back as
  // it is.
  if (request.max_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  }
  // Keeps libcurl from using signals for its timeouts, which matters when several threads run
  // transfers.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
  if (request.read_size != 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(request.read_size));
  if (request.post_body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS data, so post_body must outlive curl_easy_perform, which it
    // does within this call; the explicit size lets the body contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.post_body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.post_body->size()));
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiving);
  // Refuses an announced length over the limit before any of the body is read.
  if (request.max_body != 0) {
    // A body without an announced length is still bounded chunk by chunk in on_body.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.max_body));
  }
  // libcurl writes a detailed message here on failure; the local buffer lives until
  // curl_easy_perform has returned.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode rc = curl_easy_perform(c);
  // Read even after a failure, so a transfer cut short still reports any status code it received.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.status);
  // Order matters: libcurl sees a zero return from on_body as a write error, so the flags are
  // checked first to report too_large or stopped instead of failed.
  if (receiving.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    outcome.ending = Ending::too_large;
  } else if (receiving.stopped) {
    outcome.ending = Ending::stopped;
  } else if (rc != CURLE_OK) {
    outcome.ending = Ending::failed;
    // The detailed buffer text when libcurl filled it, else libcurl's generic message for the
    // code.
    outcome.failure = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
  }
  return outcome;
}

std::string header_line(std::string_view name, std::string_view value) {
  // libcurl drops a header given as "Name:" with nothing after it; "Name;" is its form for sending
  // a header with an empty value.
  if (value.empty()) return std::string(name) + ";";
  return std::string(name) + ": " + std::string(value);
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    // Control characters other than tab, and DEL, are refused, so a CR or LF cannot start a new
    // header line.
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

Status check_address(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return Error("cannot parse the request address");
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    return Error("builder error: invalid address " + json::quote(address_for_errors(url)) + ": " +
                 curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return Error("builder error: address without scheme");
  }
  std::string s = scheme;
  curl_free(scheme);
  if (s != "http" && s != "https") return Error("builder error: URL scheme is not allowed");
  return {};
}

std::string address_for_errors(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (parsed &&
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                           CURLUPART_FRAGMENT}) {
      curl_url_set(parsed.get(), part, nullptr, 0);
    }
    char* shown = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &shown, 0) == CURLUE_OK) {
      std::string out = shown;
      curl_free(shown);
      return out;
    }
  }
  // Not a readable address: the text before any query or fragment, without anything up to
  // its last "@" after the scheme.
  std::string text(url.substr(0, url.find_first_of("?#")));
  size_t start = text.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t at = text.rfind('@');
  if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
  return text;
}

std::string status_text(long code) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code missing from the table keeps this placeholder: 299 gives "299 <unknown status code>".
  const char* reason = "<unknown status code>";
  for (const auto& [c, text] : kReasons) {
    // The scan has no early exit, but each code appears once in the table, so the match is the
    // same.
    if (c == code) reason = text;
  }
  return std::to_string(code) + " " + reason;
}

}  // namespace vt::http

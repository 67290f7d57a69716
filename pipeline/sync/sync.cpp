#include "pipeline/sync/sync.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "pipeline/core/fs.h"
#include "pipeline/json/json.h"
#include "pipeline/json/record.h"
#include "pipeline/slides/image.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kHashedPrefix = 32ull * 1024 * 1024;
constexpr size_t kHashChunk = 1024 * 1024;
constexpr uint32_t kThumbnailWidth = 768;
constexpr std::string_view kSyncPath = "/v1/sync-slides";
constexpr const char* kReachMessage =
    "cannot reach the sync service \u2014 check your internet connection";
constexpr const char* kUnexpectedJson = "sync service returned unexpected JSON";
constexpr const char* kUnknownError = "unknown error";
constexpr const char* kAnswerTooLarge = "the sync service sent an answer larger than 8 MiB";
static_assert(kMaxSyncAnswerBytes == 8u << 20, "the message names the limit");

// ---- The answer's records ------------------------------------------------------------------

struct SyncResponse {
  GatewayMapping mapping;
};

}  // namespace

using json::field;
using json::Presence;

template <>
struct json::RecordInfo<GatewaySlide> {
  static constexpr std::string_view name = "GatewaySlide";
  static constexpr std::array fields = {
      field<&GatewaySlide::index>("index", Presence::required),
      field<&GatewaySlide::role>("role", Presence::required),
      field<&GatewaySlide::start>("start", Presence::optional),
  };
};

template <>
struct json::RecordInfo<GatewayMapping> {
  static constexpr std::string_view name = "GatewayMapping";
  static constexpr std::array fields = {
      field<&GatewayMapping::intro_seconds>("intro_seconds", Presence::required),
      field<&GatewayMapping::opener_end>("opener_end", Presence::required),
      field<&GatewayMapping::outro_start>("outro_start", Presence::required),
      field<&GatewayMapping::slides>("slides", Presence::required),
  };
};

template <>
struct json::RecordInfo<SyncResponse> {
  static constexpr std::string_view name = "SyncResponse";
  static constexpr std::array fields = {
      field<&SyncResponse::mapping>("mapping", Presence::required),
  };
};

template <>
struct json::RecordInfo<GatewayError> {
  static constexpr std::string_view name = "GatewayError";
  static constexpr std::array fields = {
      field<&GatewayError::error>("error", Presence::optional),
      field<&GatewayError::message>("message", Presence::optional),
  };
};

namespace {

// ---- HTTP ---------------------------------------------------------------------------------

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct AnswerBody {
  std::string text;
  bool too_large = false;
};

// Keeps at most kMaxSyncAnswerBytes; returning less than it was given ends the transfer.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<AnswerBody*>(user);
  const size_t n = size * count;
  if (n > kMaxSyncAnswerBytes - body->text.size()) {
    body->too_large = true;
    return 0;
  }
  body->text.append(data, n);
  return n;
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

// A header line; curl needs "Name;" to send a header whose value is empty.
std::string header_line(std::string_view name, std::string_view value) {
  if (value.empty()) return std::string(name) + ";";
  return std::string(name) + ": " + std::string(value);
}

// An absolute http or https address, else the reason.
Status check_url(const std::string& url) {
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

struct Answer {
  long status = 0;
  std::string body;
};

Result<Answer> post_json(const GatewayConfig& gateway, const std::string& url,
                         const std::string& body, std::chrono::milliseconds timeout) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Error("cannot create the HTTP client");

  if (!valid_header_value(gateway.access_token) || !valid_header_value(gateway.app_version)) {
    return Error("builder error: invalid HTTP header value").context(kReachMessage);
  }
  if (Status ok = check_url(url); !ok) return std::move(ok).take_error().context(kReachMessage);

  curl_slist* raw = nullptr;
  for (const std::string& line :
       {header_line("Authorization", "Bearer " + gateway.access_token),
        header_line("x-app-version", gateway.app_version),
        header_line("Content-Type", "application/json"), std::string("Expect:")}) {
    curl_slist* next = curl_slist_append(raw, line.c_str());
    if (!next) {
      curl_slist_free_all(raw);
      return Error("cannot build the request headers").context(kReachMessage);
    }
    raw = next;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw);

  Answer answer;
  AnswerBody received;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout.count()));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  // Refuses an announced length over the limit before any of the body is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxSyncAnswerBytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);

  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (received.too_large || rc == CURLE_FILESIZE_EXCEEDED) return Error(kAnswerTooLarge);
  if (rc != CURLE_OK) {
    std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    Error cause("error sending request for url (" + address_for_errors(url) + "): " + text);
    // Once the status line has arrived, the failure happened while reading the body.
    if (answer.status != 0) return Error("error decoding response body: " + text);
    return std::move(cause).context(kReachMessage);
  }
  answer.body = std::move(received.text);
  // The body as text: invalid UTF-8 sequences become U+FFFD.
  if (!platform::is_valid_utf8(answer.body)) answer.body = platform::utf8_lossy(answer.body);
  return answer;
}

}  // namespace

std::string sync_request_url(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(kSyncPath);
}

std::string sync_request_body(std::string_view hash, double duration,
                              const std::vector<TranscriptSegment>& transcript,
                              const std::vector<std::string>& thumbnails_base64) {
  std::string out = "{\"video_hash\":" + json::quote(hash) +
                    ",\"video_duration\":" + json::number_text(duration) + ",\"transcript\":[";
  for (size_t i = 0; i < transcript.size(); ++i) {
    const TranscriptSegment& s = transcript[i];
    if (i) out += ',';
    out += "{\"start\":" + json::number_text(s.start) + ",\"end\":" + json::number_text(s.end) +
           ",\"text\":" + json::quote(s.text) + "}";
  }
  out += "],\"slides\":[";
  for (size_t i = 0; i < thumbnails_base64.size(); ++i) {
    if (i) out += ',';
    out +=
        "{\"index\":" + std::to_string(i + 1) + ",\"png_base64\":\"" + thumbnails_base64[i] + "\"}";
  }
  out += "]}";
  return out;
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

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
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
  const char* reason = "<unknown status code>";
  for (const auto& [c, text] : kReasons) {
    if (c == code) reason = text;
  }
  return std::to_string(code) + " " + reason;
}

std::string gateway_error_detail(std::string_view body) {
  // A body that is not such an object counts as one with neither key.
  Result<GatewayError> read = json::read_record<GatewayError>(body);
  GatewayError parsed = read ? std::move(*read) : GatewayError{};
  if (parsed.message) return *parsed.message;
  if (parsed.error) return *parsed.error;
  return kUnknownError;
}

Result<GatewayMapping> read_sync_response(std::string_view body) {
  VT_ASSIGN_OR_RETURN(SyncResponse response, json::read_record<SyncResponse>(body));
  return std::move(response.mapping);
}

Result<std::string> video_hash(const fs::path& recording) {
  std::FILE* file = platform::open_file(recording, "rb");
  if (!file) return last_os_error();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  std::error_code ec;
  uint64_t size = fs::file_size(recording, ec);
  if (ec) return error_from(ec);

  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Error("cannot start a SHA-256 digest");
  }
  unsigned char size_bytes[8];
  for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<unsigned char>(size >> (8 * i));
  EVP_DigestUpdate(ctx.get(), size_bytes, sizeof size_bytes);

  std::vector<unsigned char> buffer(kHashChunk);
  uint64_t fed = 0;
  while (fed < kHashedPrefix) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n == 0) {
      if (std::ferror(file)) return last_os_error();
      break;
    }
    EVP_DigestUpdate(ctx.get(), buffer.data(), n);
    fed += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

Result<std::string> slide_thumbnail_base64(const fs::path& slide_png) {
  VT_ASSIGN_OR_RETURN(image::RgbImage img, image::open_rgb(slide_png));
  if (img.width > kThumbnailWidth) {
    auto [w, h] = image::fit_size(img.width, img.height, kThumbnailWidth, img.height);
    img = image::resize_triangle(img, w, h);
  }
  VT_ASSIGN_OR_RETURN(std::string png, image::encode_png(img));
  std::string out(4 * ((png.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(png.data()), int(png.size()));
  out.resize(size_t(n));
  return out;
}

std::vector<SlideEntry> slide_entries_from_gateway(const std::vector<GatewaySlide>& slides,
                                                   const std::vector<std::string>& names) {
  std::vector<SlideEntry> entries;
  entries.reserve(slides.size());
  for (const GatewaySlide& s : slides) {
    SlideEntry e;
    e.index = s.index;
    size_t position = s.index == 0 ? 0 : size_t(s.index) - 1;
    if (position < names.size()) e.png = names[position];
    if (s.role == "title") e.role = "title";
    e.start = s.start;
    entries.push_back(std::move(e));
  }
  return entries;
}

Result<Mapping> sync_slides(const GatewayConfig& gateway, const fs::path& recording,
                            double duration, const std::vector<TranscriptSegment>& transcript,
                            const std::vector<fs::path>& slide_pngs,
                            const std::vector<std::string>& slide_names,
                            std::chrono::milliseconds timeout) {
  std::vector<std::string> thumbnails;
  thumbnails.reserve(slide_pngs.size());
  for (const fs::path& png : slide_pngs) {
    VT_ASSIGN_OR_RETURN(std::string thumb, slide_thumbnail_base64(png));
    thumbnails.push_back(std::move(thumb));
  }
  VT_ASSIGN_OR_RETURN(std::string hash, video_hash(recording));
  std::string body = sync_request_body(hash, duration, transcript, thumbnails);
  thumbnails.clear();

  VT_ASSIGN_OR_RETURN(Answer answer,
                      post_json(gateway, sync_request_url(gateway.url), body, timeout));
  if (answer.status < 200 || answer.status > 299) {
    return Error("sync service error (" + status_text(answer.status) +
                 "): " + gateway_error_detail(answer.body));
  }
  Result<GatewayMapping> mapping = read_sync_response(answer.body);
  if (!mapping) return std::move(mapping).take_error().context(kUnexpectedJson);

  Mapping out;
  out.intro_seconds = mapping->intro_seconds;
  out.opener_end = mapping->opener_end;
  out.outro_start = mapping->outro_start;
  out.video_duration = duration;
  out.slides = slide_entries_from_gateway(mapping->slides, slide_names);
  return out;
}

}  // namespace vt

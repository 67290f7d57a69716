/*
 * Gets the slide timing from the sync service. sync_slides sends base64 PNG thumbnails numbered
 * from 1, a hash of the recording, its duration and the transcript as JSON. It then turns the
 * returned mapping into a Mapping whose slides carry the local image names. The RecordInfo
 * specializations tell json::record_value and json::read_record which keys each record uses and
 * which must be present. post_json turns the HTTP outcome into an Answer or into an error with a
 * user-facing context. A status outside 200–299 becomes an error built from the body's message or
 * error key.
 */
#include "pipeline/sync/sync.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "pipeline/core/digest.h"
#include "pipeline/core/fs.h"
#include "pipeline/http/http.h"
#include "pipeline/json/json.h"
#include "pipeline/json/record.h"
#include "pipeline/slides/image.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Only this many leading bytes of the recording are hashed, after its size.
constexpr uint64_t kHashedPrefix = 32ull * 1024 * 1024;
// Slides wider than this are scaled down to this width before encoding; narrower ones are sent at
// their own size.
constexpr uint32_t kThumbnailWidth = 768;
constexpr std::string_view kSyncPath = "/v1/sync-slides";
constexpr const char* kReachMessage =
    "cannot reach the sync service \u2014 check your internet connection";
constexpr const char* kUnexpectedJson = "sync service returned unexpected JSON";
constexpr const char* kUnknownError = "unknown error";
constexpr const char* kAnswerTooLarge = "the sync service sent an answer larger than 8 MiB";
// Keeps kAnswerTooLarge's wording in step with the limit given to the HTTP request.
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
  // A slide without index or role fails to read; start may be absent.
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
struct json::RecordInfo<SyncRequestSlide> {
  static constexpr std::string_view name = "SyncRequestSlide";
  static constexpr std::array fields = {
      field<&SyncRequestSlide::index>("index", Presence::required),
      field<&SyncRequestSlide::png_base64>("png_base64", Presence::required),
  };
};

template <>
struct json::RecordInfo<SyncRequest> {
  static constexpr std::string_view name = "SyncRequest";
  static constexpr std::array fields = {
      field<&SyncRequest::video_hash>("video_hash", Presence::required),
      field<&SyncRequest::video_duration>("video_duration", Presence::required),
      json::Field<SyncRequest>{
          "transcript", Presence::required, nullptr,
          [](const SyncRequest& r) { return transcript_segments_value(r.transcript); }},
      field<&SyncRequest::slides>("slides", Presence::required),
  };
};

template <>
struct json::RecordInfo<GatewayError> {
  static constexpr std::string_view name = "GatewayError";
  // Both keys are optional, so any JSON object reads, with either key left unset.
  static constexpr std::array fields = {
      field<&GatewayError::error>("error", Presence::optional),
      field<&GatewayError::message>("message", Presence::optional),
  };
};

namespace {

// ---- HTTP ---------------------------------------------------------------------------------

struct Answer {
  long status = 0;
  std::string body;
};

// Header values and the address are checked before anything is sent. The body is gathered piece by
// piece, and the arrival callback always returns true to keep reading.
Result<Answer> post_json(const GatewayConfig& gateway, const std::string& url,
                         const std::string& body, std::chrono::milliseconds timeout) {
  if (!http::valid_header_value(gateway.access_token) ||
      !http::valid_header_value(gateway.app_version)) {
    return Error("builder error: invalid HTTP header value").context(kReachMessage);
  }
  if (Status ok = http::check_address(url); !ok) {
    return std::move(ok).take_error().context(kReachMessage);
  }
  http::Request request;
  request.url = url;
  request.headers = {http::header_line("Authorization", "Bearer " + gateway.access_token),
                     http::header_line("x-app-version", gateway.app_version),
                     http::header_line("Content-Type", "application/json"), "Expect:"};
  request.post_body = body;
  request.timeout = timeout;
  // Only http and https addresses are followed.
  request.protocols = "http,https";
  request.max_body = kMaxSyncAnswerBytes;

  Answer answer;
  const http::Outcome outcome =
      http::perform(request, [&answer](const http::Arrival&, std::string_view piece) {
        answer.body.append(piece);
        return true;
      });
  answer.status = outcome.status;
  // Both endings keep the answer; judging its status is left to the caller.
  switch (outcome.ending) {
    case http::Ending::done:
    case http::Ending::stopped:
      break;
    case http::Ending::no_client:
      return Error("cannot create the HTTP client");
    case http::Ending::no_headers:
      return Error("cannot build the request headers").context(kReachMessage);
    case http::Ending::too_large:
      return Error(kAnswerTooLarge);
    case http::Ending::failed: {
      // Once the status line has arrived, the failure happened while reading the body.
      if (answer.status != 0) return Error("error decoding response body: " + outcome.failure);
      // Without a status line nothing was answered, so this is reported as a reach failure, with
      // the address shown as address_for_errors gives it.
      return Error("error sending request for url (" + http::address_for_errors(url) +
                   "): " + outcome.failure)
          .context(kReachMessage);
    }
  }
  // The body as text: invalid UTF-8 sequences become U+FFFD.
  if (!platform::is_valid_utf8(answer.body)) answer.body = platform::utf8_lossy(answer.body);
  return answer;
}

}  // namespace

// Trailing slashes are stripped first, so "api", "api/" and "api//" all give "api/v1/sync-slides".
std::string sync_request_url(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(kSyncPath);
}

// Taking the request by value lets sync_slides move its thumbnails in rather than copy them.
std::string sync_request_body(SyncRequest request) {
  nlohmann::ordered_json value = json::record_value(request);
  request = {};  // the thumbnails, now copied into the value
  return json::to_compact(value);
}

// "message" is preferred over "error". For example {"error":"a","message":"b"} gives "b",
// {"error":"a"} gives "a", and a non-JSON body gives "unknown error".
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

// SHA-256 over the file size as 8 little-endian bytes, followed by at most the first 32 MiB. Two
// files with equal size and equal first 32 MiB therefore get the same hash.
Result<std::string> video_hash(const fs::path& recording) {
  std::FILE* file = platform::open_file(recording, "rb");
  if (!file) return last_os_error();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  std::error_code ec;
  // The size comes from the filesystem, not from the bytes read, so it counts the whole file.
  uint64_t size = fs::file_size(recording, ec);
  if (ec) return error_from(ec);

  VT_ASSIGN_OR_RETURN(Sha256 digest, Sha256::start());
  char size_bytes[8];
  // Byte i holds bits 8i to 8i+7, so the size bytes do not depend on the host's byte order. A size
  // of 0x0102 gives 02 01 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) size_bytes[i] = static_cast<char>(size >> (8 * i));
  digest.update(std::string_view(size_bytes, sizeof size_bytes));
  VT_TRY(digest.update_from(file, kHashedPrefix));
  return digest.hex();
}

Result<std::string> slide_thumbnail_base64(const fs::path& slide_png) {
  VT_ASSIGN_OR_RETURN(image::RgbImage img, image::open_rgb(slide_png));
  if (img.width > kThumbnailWidth) {
    // The box's height is the image's own height, so only the width limit can shrink it.
    auto [w, h] = image::fit_size(img.width, img.height, kThumbnailWidth, img.height);
    img = image::resize_triangle(img, w, h);
  }
  VT_ASSIGN_OR_RETURN(std::string png, image::encode_png(img));
  // Base64 needs 4 characters per started 3 bytes, e.g. 10 PNG bytes give 16 characters; the
  // string is then trimmed to the count the encoder returns.
  std::string out(4 * ((png.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(png.data()), int(png.size()));
  out.resize(size_t(n));
  return out;
}

// Slide indices are 1-based: index 3 takes names[2], and index 0 is treated like 1. An index past
// the names leaves png unset. Only the role "title" is copied; any other role leaves the entry's
// default.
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

// Every thumbnail and the hash are built before the network is touched, so an unreadable image or
// recording fails without a request.
Result<Mapping> sync_slides(const GatewayConfig& gateway, const fs::path& recording,
                            double duration, const std::vector<TranscriptSegment>& transcript,
                            const std::vector<fs::path>& slide_pngs,
                            const std::vector<std::string>& slide_names,
                            std::chrono::milliseconds timeout) {
  SyncRequest request;
  request.slides.reserve(slide_pngs.size());
  for (const fs::path& png : slide_pngs) {
    VT_ASSIGN_OR_RETURN(std::string thumb, slide_thumbnail_base64(png));
    // Numbers run from 1 in slide_pngs order, the same order slide_entries_from_gateway assumes
    // for `slide_names`.
    request.slides.push_back({uint32_t(request.slides.size() + 1), std::move(thumb)});
  }
  VT_ASSIGN_OR_RETURN(request.video_hash, video_hash(recording));
  request.video_duration = duration;
  request.transcript = transcript;
  const std::string body = sync_request_body(std::move(request));

  VT_ASSIGN_OR_RETURN(Answer answer,
                      post_json(gateway, sync_request_url(gateway.url), body, timeout));
  // A status outside 200–299 becomes an error naming the status and the detail from the body, e.g.
  // "sync service error (…): quota exceeded".
  if (answer.status < 200 || answer.status > 299) {
    return Error("sync service error (" + http::status_text(answer.status) +
                 "): " + gateway_error_detail(answer.body));
  }
  Result<GatewayMapping> mapping = read_sync_response(answer.body);
  // A 2xx body that does not read as a SyncResponse is reported under kUnexpectedJson, with the
  // read error kept beneath it.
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

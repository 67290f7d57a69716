// The slide-sync client: one POST to the hosted service, its answer turned into a Mapping.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"
#include "pipeline/records/records.h"

namespace vt {

struct GatewaySlide {
  uint32_t index = 0;
  std::string role;
  std::optional<double> start;
};

struct GatewayMapping {
  double intro_seconds = 0;
  double opener_end = 0;
  double outro_start = 0;
  std::vector<GatewaySlide> slides;
};

struct GatewayError {
  std::optional<std::string> error;
  std::optional<std::string> message;
};

inline constexpr std::chrono::seconds kSyncTimeout{600};
// The largest answer body read: a real mapping, even of a deck of thousands of slides, is far
// smaller. A longer answer ends the transfer.
inline constexpr std::size_t kMaxSyncAnswerBytes = std::size_t{8} << 20;

// Sends the transcript, the slide thumbnails, the duration and the recording's hash; returns
// the service's timing with `video_duration` = `duration` and no text overrides.
Result<Mapping> sync_slides(const GatewayConfig& gateway, const std::filesystem::path& recording,
                            double duration, const std::vector<TranscriptSegment>& transcript,
                            const std::vector<std::filesystem::path>& slide_pngs,
                            const std::vector<std::string>& slide_names,
                            std::chrono::milliseconds timeout = kSyncTimeout);

// SHA-256 over the file size (8 bytes, little-endian) and the first 32 MiB, in lower-case hex.
Result<std::string> video_hash(const std::filesystem::path& recording);

// Base64 of a PNG copy at most 768 pixels wide.
Result<std::string> slide_thumbnail_base64(const std::filesystem::path& slide_png);

std::vector<SlideEntry> slide_entries_from_gateway(const std::vector<GatewaySlide>& slides,
                                                   const std::vector<std::string>& names);

// ---- Pieces of the exchange ---------------------------------------------------------------

// A slide of the request: its position in the deck from 1 and its thumbnail.
struct SyncRequestSlide {
  uint32_t index = 0;
  std::string png_base64;
};

// The request body's record.
struct SyncRequest {
  std::string video_hash;
  double video_duration = 0;
  std::vector<TranscriptSegment> transcript;
  std::vector<SyncRequestSlide> slides;
};

// "{base without trailing slashes}/v1/sync-slides".
std::string sync_request_url(std::string_view base);
// Compact request body: video_hash, video_duration, transcript, slides. The request is taken
// whole: its thumbnails are freed once the body's value holds them.
std::string sync_request_body(SyncRequest request);
// Detail of an error answer: its message, else its error, else "unknown error".
std::string gateway_error_detail(std::string_view body);
Result<GatewayMapping> read_sync_response(std::string_view body);

}  // namespace vt

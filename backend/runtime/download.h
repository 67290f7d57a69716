// Streaming an HTTP download straight to a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "pipeline/core/error.h"

namespace vt::backend {

// Size of each read of the response body.
inline constexpr size_t kDownloadReadSize = 512 * 1024;
// Time-out of one whole download, in seconds.
inline constexpr long kDownloadTimeoutSeconds = 3600;

// Called after every read that returned data, with total × 100 ÷ declared length (rounded
// down); only when the response declares a length other than 0.
using PercentCallback = std::function<void(uint64_t percent)>;

// GETs `url` (redirects followed) and writes the body to `file`, created or truncated once the
// final response has a status below 400. A status from 400 to 599 fails before the file is made.
Status download_to_file(const std::string& url, const std::filesystem::path& file,
                        const PercentCallback& on_percent);

}  // namespace vt::backend

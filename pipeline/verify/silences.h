// Silence starts reported by ffmpeg's silencedetect filter.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"

namespace vt {

// A decimal made of digits and at most one point, with at least one digit ("7.", ".5").
std::optional<double> parse_plain_decimal(std::string_view text);

// Every "silence_start: <number>" of an ffmpeg log, in order.
std::vector<double> parse_silence_starts(std::string_view log);

// ffmpeg's 9 silencedetect arguments for a media file: its sound only ("-vn").
std::vector<std::string> silencedetect_arguments(const std::filesystem::path& media);

// Runs silencedetect over a media file; its exit status is not looked at.
Result<std::vector<double>> detect_silences(const std::filesystem::path& ffmpeg,
                                            const std::filesystem::path& media);

}  // namespace vt

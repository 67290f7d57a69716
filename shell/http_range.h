// HTTP byte ranges for serving local files to the web view's media player.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::shell {

enum class RangeKind { whole, partial, unsatisfiable };

struct RangeAnswer {
  RangeKind kind = RangeKind::whole;
  std::uint64_t first = 0;  // partial: the first and last byte sent, both inclusive
  std::uint64_t last = 0;
};

// What to send of a file of `size` bytes for the request's Range header (none when absent).
// A header that is not one well-formed "bytes=" range is ignored (the whole file); a range
// that starts past the end, or a suffix of 0 bytes, is unsatisfiable.
RangeAnswer choose_range(std::optional<std::string_view> header, std::uint64_t size);

// "bytes a-b/size" for a partial answer, "bytes */size" for an unsatisfiable one.
std::string content_range(const RangeAnswer& answer, std::uint64_t size);

}  // namespace vt::shell

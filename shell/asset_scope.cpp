/*
 * Decides which local file a page URL may reach and where that file lies. percent_decode and
 * percent_encode_component convert between URL components and path bytes. resolve_in_scope checks
 * a decoded absolute path by its names and by its canonical path against the canonical root, using
 * strictly_below to split off the components under the root. ScopedPath::real rebuilds the checked
 * path from those components. media_type_for picks a content type from the file extension.
 */
#include "shell/asset_scope.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/platform.h"

namespace vt::shell {
namespace {

// Gives the value of one hex digit in either case, or -1, which the caller treats as a malformed
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte arrives as unsigned char, as std::isalnum requires for bytes above 127.
bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
         c == '\'' || c == '(' || c == ')';
}

// True when `inner` equals `outer` followed by at least one more component; every component
// below `outer` is returned through `below`.
bool strictly_below(const std::filesystem::path& outer, const std::filesystem::path& inner,
                    std::vector<std::filesystem::path>& below) {
  // Walks both paths in step: each component of outer must match the component of inner at the
  // same position.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator of the root
    if (i == inner.end() || *o != *i) return false;
  }
  for (; i != inner.end(); ++i) {
    if (!i->empty()) below.push_back(*i);
  }
  // Equal paths leave below empty and answer false, so the root folder itself is never in scope.
  return !below.empty();
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (c == '%') {
      // An escape needs two more characters. For "a%4" (size 3) at k=1, k+2 equals 3, so it is
      // refused; for "a%41", 3 < 4, so it decodes.
      if (k + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[k + 1]);
      int lo = hex_value(text[k + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For example "%2F" gives 2*16+15 = 47; k then skips both digits.
      c = static_cast<char>(hi * 16 + lo);
      k += 2;
    }
    // A NUL is refused whether it was written literally or escaped as %00.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high nibble comes first, then the low one: a space (0x20) becomes "%20".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::filesystem::path ScopedPath::real() const {
  std::filesystem::path out = real_root;
  for (const auto& part : below) out /= part;
  return out;
}

std::optional<ScopedPath> resolve_in_scope(std::string_view requested,
                                           const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  // Only absolute paths in slash form are accepted.
  if (requested.empty() || requested.front() != '/') return std::nullopt;
  const fs::path asked = platform::path_from_text(requested);
  // ".." is refused by name before canonical could resolve it away.
  for (const auto& part : asked) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  // canonical resolves links and fails for paths that do not exist, so a missing root or file is
  // refused here.
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(asked, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> below;
  // The comparison uses the real paths, so a link inside the root that points outside fails.
  if (!strictly_below(real_root, real, below)) return std::nullopt;
  for (const auto& part : below) {
    // A leading '.' in any component below the root, the file's own name included, marks it hidden
    // and refuses it.
    if (platform::path_to_text(part).starts_with('.')) return std::nullopt;
  }
  // Folders, devices and other non-regular files are refused, and so is an error from the status
  // query.
  if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
  return ScopedPath{std::move(real_root), std::move(below)};
}

std::string_view media_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".mp4", "video/mp4"},
      {".mov", "video/quicktime"},
      {".mkv", "video/x-matroska"},
      {".webm", "video/webm"},
      {".pdf", "application/pdf"},
  }};
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name: "/a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // The extension keeps its dot and is lower-cased, so "/clip.MP4" matches ".mp4" and gives
  // video/mp4.
  const std::string ext = platform::ascii_lower(path.substr(dot));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vt::shell

// What the window accepts from its page: calls only from the application's own page, call
// bodies up to a bound, and main-frame navigation only within that page.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt::shell {

// Where the application's page lives: its origin ("scheme://host", no port), the page's path
// and the path its calls are POSTed to.
struct PageAddress {
  std::string origin;
  std::string page;
  std::string call_path;
  std::string page_uri() const { return origin + page; }
  std::string call_uri() const { return origin + call_path; }
};

// A request that reached the call path, as the engine sees it.
struct CallRequest {
  std::string uri;
  std::optional<std::string> origin;   // the Origin header; WebKit sends none same-origin
  std::optional<std::string> referer;  // the Referer header: the calling document's address
  bool from_own_view = false;          // made by the window's own web view
};

// A call of the page's own document: the call address exactly (same host, no port, no query),
// from the window's view, no Origin header or the page's own ("null" from a sandboxed frame is
// refused), and the page's document as its referrer.
bool is_own_page_call(const CallRequest& request, const PageAddress& page);

// Whether the main frame may go to `target`: the page itself (a reload, or a fragment of it)
// and nothing else.
bool may_navigate_to(std::string_view target, const PageAddress& page);

// The largest call the page sends is a slide timing of a few kilobytes.
inline constexpr std::size_t kMaxCallBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kCallTooLargeError = "the page's call is larger than 16 MiB";
inline constexpr std::string_view kForeignCallError =
    "the call does not come from the application's page";

enum class BodyState { complete, too_large, failed };

struct CallBody {
  BodyState state = BodyState::failed;
  std::string text;  // the whole body when complete
};

// Fills up to `size` bytes of `buffer`; answers how many, 0 at the end, negative on failure.
using ReadSome = std::function<long(char* buffer, std::size_t size)>;

// Reads a body of at most `limit` bytes through `read`, asking for no more than `limit` + 1
// bytes in all: one byte past the limit is enough to refuse it.
CallBody read_bounded(const ReadSome& read, std::size_t limit = kMaxCallBytes);

}  // namespace vt::shell

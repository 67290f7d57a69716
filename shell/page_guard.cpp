/*
 * Decides what the window takes from its page: calls whose address, view, Origin and referrer
 * match the page, navigation to the page alone (fragments ignored), and bodies read under a byte
 * limit.
 */
#include "shell/page_guard.h"

#include <algorithm>

namespace vt::shell {
namespace {

std::string_view without_fragment(std::string_view uri) {
  return uri.substr(0, uri.find('#'));
}

}  // namespace

bool is_own_page_call(const CallRequest& request, const PageAddress& page) {
  if (!request.from_own_view || request.uri != page.call_uri()) return false;
  if (request.origin && *request.origin != page.origin) return false;
  return request.referer && without_fragment(*request.referer) == page.page_uri();
}

bool may_navigate_to(std::string_view target, const PageAddress& page) {
  return without_fragment(target) == page.page_uri();
}

CallBody read_bounded(const ReadSome& read, std::size_t limit) {
  CallBody body;
  char buffer[16384];
  for (;;) {
    // The text never exceeds limit at loop start, so at least one byte is always asked for; with
    // limit 10 and 8 held, 3 are asked, and an 11th byte refuses the body.
    std::size_t wanted = std::min(sizeof buffer, limit + 1 - body.text.size());
    long n = read(buffer, wanted);
    if (n < 0) return {BodyState::failed, {}};
    if (n == 0) break;
    body.text.append(buffer, static_cast<std::size_t>(n));
    if (body.text.size() > limit) return {BodyState::too_large, {}};
  }
  body.state = BodyState::complete;
  return body;
}

}  // namespace vt::shell

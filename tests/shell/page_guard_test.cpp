// Which requests the call endpoint answers, how much of a call's body it reads, and where the
// main frame may go.
#include "shell/page_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using vt::shell::BodyState;
using vt::shell::CallRequest;

const vt::shell::PageAddress kPage{"vantorel://app", "/index.html", "/.call"};

// Builds the single request that every case of the first test starts from: a same-origin call with
// no Origin header, sent from index.html inside the page's own view, and expected to be answered.
CallRequest own_call() {
  CallRequest r;
  r.uri = "vantorel://app/.call";
  r.referer = "vantorel://app/index.html";
  r.from_own_view = true;
  return r;
}

// Each case changes exactly one thing about own_call(), so a wrong result points straight at the
// field or header that decided it.
TEST(PageCallSource, OnlyThePagesOwnDocumentInItsOwnViewIsAnswered) {
  const struct {
    const char* name;
    std::function<void(CallRequest&)> change;
    bool answered;
  } cases[] = {
      {"same-origin call, no Origin header", [](CallRequest&) {}, true},
      {"the page's own origin", [](CallRequest& r) { r.origin = "vantorel://app"; }, true},
      {"referrer with a fragment",
       [](CallRequest& r) { r.referer = "vantorel://app/index.html#x"; }, true},
      {"another host", [](CallRequest& r) { r.uri = "vantorel://other/.call"; }, false},
      {"a port", [](CallRequest& r) { r.uri = "vantorel://app:99/.call"; }, false},
      {"no host", [](CallRequest& r) { r.uri = "vantorel:///.call"; }, false},
      {"host in capitals", [](CallRequest& r) { r.uri = "vantorel://APP/.call"; }, false},
      {"a query", [](CallRequest& r) { r.uri = "vantorel://app/.call?x=1"; }, false},
      {"another scheme", [](CallRequest& r) { r.uri = "http://app/.call"; }, false},
      {"sandboxed frame", [](CallRequest& r) { r.origin = "null"; }, false},
      {"foreign origin", [](CallRequest& r) { r.origin = "vantorel://other"; }, false},
      {"origin with a port", [](CallRequest& r) { r.origin = "vantorel://app:99"; }, false},
      {"empty origin", [](CallRequest& r) { r.origin = ""; }, false},
      {"another view", [](CallRequest& r) { r.from_own_view = false; }, false},
      {"no referrer", [](CallRequest& r) { r.referer.reset(); }, false},
      {"a frame's document", [](CallRequest& r) { r.referer = "about:srcdoc"; }, false},
      {"another page of the origin",
       [](CallRequest& r) { r.referer = "vantorel://app/assets/x.html"; }, false},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT, so the trace is what names the failing case in the output.
    SCOPED_TRACE(c.name);
    CallRequest r = own_call();
    c.change(r);
    EXPECT_EQ(vt::shell::is_own_page_call(r, kPage), c.answered);
  }
}

// The main frame may only show index.html, with or without a fragment; an empty fragment ("#")
// counts as allowed. Any query, other path, port, origin, scheme, about:blank, data: URL or an
// empty string is refused.
TEST(MainFrameNavigation, StaysOnThePage) {
  const struct {
    const char* target;
    bool allowed;
  } cases[] = {
      {"vantorel://app/index.html", true},  // the first load, and a reload
      {"vantorel://app/index.html#", true},
      {"vantorel://app/index.html#settings", true},
      {"vantorel://app/", false},
      {"vantorel://app/elsewhere.html", false},
      {"vantorel://app/assets/index.js", false},
      {"vantorel://app/index.html?x=1", false},
      {"vantorel://other/index.html", false},
      {"vantorel://app:99/index.html", false},
      {"https://example.com/", false},
      {"http://127.0.0.1:8080/index.html", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(vt::shell::may_navigate_to(c.target, kPage), c.allowed);
  }
}

// A body of `size` bytes delivered in the sizes asked for; counts what it hands over.
struct Stream {
  // Total body length; once delivered reaches it, every call hands over 0 bytes, which ends the
  // stream.
  std::size_t size;
  std::size_t delivered = 0;
  // When set, a call made after at least half the body has gone out returns -1 instead of data.
  bool fail_at_half = false;
  // Works as a read callback: it fills up to `wanted` bytes with 'x' and returns how many it
  // wrote.
  long operator()(char* buffer, std::size_t wanted) {
    // With size 1000, a first request for 1000 or more bytes gets the whole body, and the next
    // call then reports -1 rather than 0. The reader must treat that as a failure even though
    // every byte has arrived.
    if (fail_at_half && delivered >= size / 2) return -1;
    // delivered never passes size, so the subtraction cannot wrap.
    std::size_t n = std::min(wanted, size - delivered);
    std::memset(buffer, 'x', n);
    delivered += n;
    return static_cast<long>(n);
  }
};

// The limit itself is accepted and one byte more is refused. The EXPECT_LE check proves the reader
// stops as soon as it has seen the byte past the limit, even for a 50 MB body.
TEST(CallBody, ReadsAtMostOneBytePastTheLimit) {
  const std::size_t limit = 100000;
  const struct {
    std::size_t size;
    BodyState state;
  } cases[] = {
      {0, BodyState::complete},
      {1, BodyState::complete},
      {limit, BodyState::complete},
      {limit + 1, BodyState::too_large},
      {50 * 1000 * 1000, BodyState::too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Stream stream{c.size};
    // std::ref makes the reader work on this very Stream, so `delivered` afterwards shows how much
    // was actually read.
    auto body = vt::shell::read_bounded(std::ref(stream), limit);
    EXPECT_EQ(body.state, c.state);
    EXPECT_LE(stream.delivered, limit + 1);
    // A refused body yields empty text, never the prefix that was read.
    EXPECT_EQ(body.text, c.state == BodyState::complete ? std::string(c.size, 'x') : "");
  }
}

TEST(CallBody, A50MegabyteBodyIsRefusedAfterTheDefaultLimit) {
  Stream stream{50 * 1000 * 1000};
  auto body = vt::shell::read_bounded(std::ref(stream));
  EXPECT_EQ(body.state, BodyState::too_large);
  // With the default limit the reader pulls exactly kMaxCallBytes + 1 bytes and no more.
  EXPECT_EQ(stream.delivered, vt::shell::kMaxCallBytes + 1);
}

TEST(CallBody, AFailedReadIsNotACall) {
  // Aggregate order is size, delivered, fail_at_half: a 1000-byte body that fails once 500 bytes
  // have gone out.
  Stream stream{1000, 0, true};
  auto body = vt::shell::read_bounded(std::ref(stream), 100000);
  EXPECT_EQ(body.state, BodyState::failed);
  EXPECT_TRUE(body.text.empty());
}

}  // namespace

// The plain functions behind asset URLs: decoding, byte ranges and media types.
#include <gtest/gtest.h>

#include "shell/asset_scope.h"
#include "shell/http_range.h"

using vt::shell::choose_range;
using vt::shell::content_range;
using vt::shell::RangeKind;

namespace {

// Hex digits of either case are accepted. '+' stays a plus sign. A truncated or non-hex escape, or
// one that decodes to a NUL byte, makes the whole result nullopt. "%252e" shows decoding is
// single-pass: it becomes "%2e", not ".".
TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"%2Fhome%2fu", "/home/u"},
      {"%C3%BC", "\xC3\xBC"},
      {"%252e", "%2e"},  // decoded once only
      {"+", "+"},
      {"", ""},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"%g0", std::nullopt},
      {"a%00b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(vt::shell::percent_decode(c.in), c.out);
  }
}

TEST(PercentEncode, RoundTripsEveryByte) {
  std::string all;
  // Byte 0 is left out because decoding "%00" is refused, so it could not round-trip.
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string encoded = vt::shell::percent_encode_component(all);
  // The encoded text must hold no '/', '?' or '#', so it can stand as one path segment without
  // changing the URL's structure.
  EXPECT_EQ(encoded.find('/'), std::string::npos);
  EXPECT_EQ(encoded.find('?'), std::string::npos);
  EXPECT_EQ(encoded.find('#'), std::string::npos);
  EXPECT_EQ(vt::shell::percent_decode(encoded), all);
}

// Malformed or unsupported headers fall back to the whole file rather than an error. Only a start
// at or past the size, or an empty suffix, is unsatisfiable. Ends past the file are clamped. For
// size 1000, "bytes=-100" means the last 100 bytes, 900–999, and "bytes=-5000" is clamped to
// 0–999.
TEST(ChooseRange, FollowsTheRangeHeader) {
  constexpr std::uint64_t kSize = 1000;
  const struct {
    const char* name;
    std::optional<std::string_view> header;
    RangeKind kind;
    std::uint64_t first, last;
  } cases[] = {
      {"no header", std::nullopt, RangeKind::whole, 0, 0},
      {"from start", "bytes=0-", RangeKind::partial, 0, 999},
      {"closed", "bytes=10-19", RangeKind::partial, 10, 19},
      {"one byte", "bytes=999-999", RangeKind::partial, 999, 999},
      {"end past size", "bytes=990-5000", RangeKind::partial, 990, 999},
      {"suffix", "bytes=-100", RangeKind::partial, 900, 999},
      {"suffix larger than file", "bytes=-5000", RangeKind::partial, 0, 999},
      {"spaces", " bytes= 5 - 9 ", RangeKind::partial, 5, 9},
      {"start at size", "bytes=1000-", RangeKind::unsatisfiable, 0, 0},
      {"start past size", "bytes=2000-3000", RangeKind::unsatisfiable, 0, 0},
      {"empty suffix", "bytes=-0", RangeKind::unsatisfiable, 0, 0},
      {"reversed", "bytes=20-10", RangeKind::whole, 0, 0},
      {"other unit", "items=0-5", RangeKind::whole, 0, 0},
      {"several ranges", "bytes=0-1,5-6", RangeKind::whole, 0, 0},
      {"not a number", "bytes=a-b", RangeKind::whole, 0, 0},
      {"negative", "bytes=-1-5", RangeKind::whole, 0, 0},
      {"overflow", "bytes=99999999999999999999999-", RangeKind::whole, 0, 0},
      {"no dash", "bytes=5", RangeKind::whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = choose_range(c.header, kSize);
    EXPECT_EQ(r.kind, c.kind);
    // first and last carry meaning only for a partial range, so they are checked only then.
    if (c.kind == RangeKind::partial) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

// With no bytes there is nothing a range can select, while a request without a Range header still
// gets the (empty) whole file.
TEST(ChooseRange, EmptyFileHasNoSatisfiableRange) {
  EXPECT_EQ(choose_range("bytes=0-", 0).kind, RangeKind::unsatisfiable);
  EXPECT_EQ(choose_range("bytes=-5", 0).kind, RangeKind::unsatisfiable);
  EXPECT_EQ(choose_range(std::nullopt, 0).kind, RangeKind::whole);
}

TEST(ContentRange, NamesTheBytesAndTheSize) {
  EXPECT_EQ(content_range(choose_range("bytes=10-19", 1000), 1000), "bytes 10-19/1000");
  // The unsatisfiable form gives no byte span, only "*" and the size.
  EXPECT_EQ(content_range(choose_range("bytes=5000-", 1000), 1000), "bytes */1000");
}

// The extension is matched in any letter case. A dot in a directory name ("/p.dir/noext") is not
// taken as the file's extension.
TEST(MediaType, ByExtensionInAnyLetterCase) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Bw8zZ7Bv.js", "text/javascript"},
      {"/assets/index-Bdc3zrOI.css", "text/css"},
      {"/p/final.mp4", "video/mp4"},
      {"/p/FINAL.MP4", "video/mp4"},
      {"/p/slide-001.png", "image/png"},
      {"/p/clip.webm", "video/webm"},
      {"/p/noext", "application/octet-stream"},
      {"/p.dir/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vt::shell::media_type_for(c.path), c.type);
  }
}

}  // namespace

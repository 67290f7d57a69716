// The HTTP client's pieces: addresses as errors show them, header values and lines, status texts.
#include "pipeline/http/http.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vt {
namespace {

TEST(HttpAddressForErrors, DropsUserPartQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://sync.example/v1/sync-slides", "https://sync.example/v1/sync-slides"},
      {"http://127.0.0.1:9/api/v1/sync-slides", "http://127.0.0.1:9/api/v1/sync-slides"},
      {"https://alice:s3cret@sync.example/v1/sync-slides", "https://sync.example/v1/sync-slides"},
      {"https://alice@sync.example:8443/a/v1/sync-slides",
       "https://sync.example:8443/a/v1/sync-slides"},
      {"https://sync.example/a?key=K3Y/v1/sync-slides", "https://sync.example/a"},
      {"https://sync.example/a#K3Y/v1/sync-slides", "https://sync.example/a"},
      {"https://sync.example/users/@me/v1/sync-slides",
       "https://sync.example/users/@me/v1/sync-slides"},
      // Addresses the client cannot read keep what is left after cutting the same parts.
      {"https://alice:s3cret@sync.example:99999/?key=K3Y", "https://sync.example:99999/"},
      {"alice:s3cret@sync.example/v1/sync-slides", "sync.example/v1/sync-slides"},
      {"https://alice:pa/ss@sync.example/v1", "https://sync.example/v1"},
      {"not a url/v1/sync-slides", "not a url/v1/sync-slides"},
  };
  for (auto [url, shown] : cases) EXPECT_EQ(http::address_for_errors(url), shown) << url;
}

TEST(HttpHeaderValue, ControlBytesOtherThanTabAreInvalid) {
  const std::pair<std::string, bool> cases[] = {
      {"eyJhbGciOi.abc-_", true},
      {"a\tb", true},
      {"", true},
      {"a\nb", false},
      {"a\rb", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {"\x1f", false},
      {"caf\xC3\xA9", true},
  };
  for (const auto& [value, valid] : cases)
    EXPECT_EQ(http::valid_header_value(value), valid) << value;
}

TEST(HttpStatusText, NumberAndStandardPhrase) {
  const std::pair<long, const char*> cases[] = {{403, "403 Forbidden"},
                                                {404, "404 Not Found"},
                                                {500, "500 Internal Server Error"},
                                                {429, "429 Too Many Requests"},
                                                {599, "599 <unknown status code>"}};
  for (auto [code, text] : cases) EXPECT_EQ(http::status_text(code), text);
}

TEST(HttpHeaderLine, AnEmptyValueIsSentAsNameAndSemicolon) {
  EXPECT_EQ(http::header_line("x-app-version", "0.1.0"), "x-app-version: 0.1.0");
  EXPECT_EQ(http::header_line("Authorization", "Bearer a b"), "Authorization: Bearer a b");
  EXPECT_EQ(http::header_line("x-app-version", ""), "x-app-version;");
}

TEST(HttpCheckAddress, OnlyAbsoluteHttpAndHttpsAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://sync.example/v1/sync-slides", ""},
      {"http://127.0.0.1:9/api/v1/sync-slides?x=1", ""},
      {"HTTPS://sync.example", ""},
      {"ftp://127.0.0.1:21/v1", "builder error: URL scheme is not allowed"},
      {"file:///etc/passwd", "builder error: URL scheme is not allowed"},
      // An address the client cannot read is named without its credentials or query.
      {"not a url", "builder error: invalid address \"not a url\": "},
      {"https://alice:s3cret@sync.example:99999/?key=K3Y",
       "builder error: invalid address \"https://sync.example:99999/\": "},
  };
  for (auto [url, refusal] : cases) {
    const Status checked = http::check_address(url);
    if (*refusal == '\0') {
      EXPECT_TRUE(checked.ok()) << url << ": " << checked.error().text();
    } else {
      ASSERT_FALSE(checked.ok()) << url;
      EXPECT_TRUE(checked.error().text().starts_with(refusal)) << checked.error().text();
    }
  }
}

}  // namespace
}  // namespace vt

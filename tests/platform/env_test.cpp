/*
 * env_var gives a value only when the variable is set and valid UTF-8, while env_var_os returns
 * the raw bytes. Each list rule splits a string into paths and joins paths back. The POSIX rule
 * splits at colons with no quoting. The Windows rule splits at semicolons and treats double quotes
 * as grouping, dropping the quote marks themselves. Environment changes in the tests go through a
 * ScopedEnv.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;

// "caf\xC3\xA9" is valid two-byte UTF-8, but the lone 0xE9 byte is not. A variable that is set but
// empty gives "", not nullopt.
TEST(EnvVar, UnsetAndNonUnicodeValuesCountAsNone) {
  test::ScopedEnv env;
  env.unset("VT_T_UNSET");
  env.set("VT_T_EMPTY", "");
  env.set("VT_T_TEXT", "caf\xC3\xA9");
  env.set("VT_T_BYTES", "caf\xE9");
  EXPECT_EQ(env_var("VT_T_UNSET"), std::nullopt);
  EXPECT_EQ(env_var("VT_T_EMPTY"), "");
  EXPECT_EQ(env_var("VT_T_TEXT"), "caf\xC3\xA9");
  EXPECT_EQ(env_var("VT_T_BYTES"), std::nullopt);
  // The raw form still sees what the system holds.
  EXPECT_EQ(env_var_os("VT_T_BYTES"), "caf\xE9");
  EXPECT_EQ(env_var_os("VT_T_UNSET"), std::nullopt);
}

struct SplitCase {
  const char* input;
  Paths expected;
};

// Empty entries are dropped, so "" gives no paths and leading, trailing or doubled colons vanish.
// Spaces, semicolons and quotes stay literal.
TEST(PathList, PosixRuleSplitsAtColonsAndDropsEmptyEntries) {
  const SplitCase cases[] = {
      {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
      {"", {}},
      {"/a::/b:", {"/a", "/b"}},
      {":/only", {"/only"}},
      {"/with space/bin:/x;y", {"/with space/bin", "/x;y"}},
      {"\"/quoted\":/b", {"\"/quoted\"", "/b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_path_list_posix(c.input), c.expected) << c.input;
}

// Quotes group text so that a semicolon inside them does not split, and the quote marks are
// removed wherever they appear. An unclosed quote runs to the end, a quoted empty entry is
// dropped, and colons are ordinary characters.
TEST(PathList, WindowsRuleGroupsWithDoubleQuotes) {
  const SplitCase cases[] = {
      {R"(C:\Windows;C:\Tools)", {R"(C:\Windows)", R"(C:\Tools)"}},
      {R"(C:\a;"C:\b;c";D:\)", {R"(C:\a)", R"(C:\b;c)", R"(D:\)"}},
      {R"("C:\Program Files"\bin)", {R"(C:\Program Files\bin)"}},
      {";;C:\\x;", {"C:\\x"}},
      {"", {}},
      {R"(C:\a:b;c)", {R"(C:\a:b)", "c"}},
      {R"("unclosed;rest)", {"unclosed;rest"}},
      {R"(C:\a;"";C:\b)", {R"(C:\a)", R"(C:\b)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_path_list_windows(c.input), c.expected) << c.input;
}

// What each rule writes, and that its split reads back every entry it kept, in order.
TEST(PathList, JoinQuotesOrLeavesOutWhatTheSplitWouldMisread) {
  using Join = std::string (*)(const Paths&);
  using Split = Paths (*)(std::string_view);
  // Non-ASCII text in several scripts checks that multi-byte entries pass through both rules
  // unchanged.
  const std::string cafe = "caf\u00e9 \u041b\u0435\u043a\u0446\u0438\u044f \u8b1b\u7fa9 \U0001F600";
  // The Windows join quotes entries that contain ';' and leaves out empty entries and ones
  // containing a quote, such as C:\a"b. The POSIX join leaves out empty entries and ones
  // containing ':', such as "/a:b". The joined string holds only what survives.
  const struct {
    const char* rule;
    Join join;
    Split split;
    Paths entries;
    std::string joined;
    Paths read_back;
  } cases[] = {
      {"windows",
       join_path_list_windows,
       split_path_list_windows,
       {R"(C:\rt\node)", R"(C:\b;c)", R"(D:\)"},
       R"(C:\rt\node;"C:\b;c";D:\)",
       {R"(C:\rt\node)", R"(C:\b;c)", R"(D:\)"}},
      {"windows",
       join_path_list_windows,
       split_path_list_windows,
       {"", ";", "C:\\" + cafe + ";x", R"(C:\a"b)", "y"},
       "\";\";\"C:\\" + cafe + ";x\";y",
       {";", "C:\\" + cafe + ";x", "y"}},
      {"windows", join_path_list_windows, split_path_list_windows, {}, "", {}},
      {"posix",
       join_path_list_posix,
       split_path_list_posix,
       {"/rt/node/bin", "/x;y", "/with space", "/" + cafe},
       "/rt/node/bin:/x;y:/with space:/" + cafe,
       {"/rt/node/bin", "/x;y", "/with space", "/" + cafe}},
      {"posix",
       join_path_list_posix,
       split_path_list_posix,
       {"", "/a:b", "\"/q\"", "/b"},
       "\"/q\":/b",
       {"\"/q\"", "/b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + c.joined);
    EXPECT_EQ(c.join(c.entries), c.joined);
    // Splitting the joined text gives back exactly the kept entries, in their original order.
    EXPECT_EQ(c.split(c.join(c.entries)), c.read_back);
  }
}

// On this build the separator is ':' and the generic functions follow the POSIX rule, so the ';'
// in "/b;c" is written unquoted.
TEST(PathList, PlatformRuleIsTheLinuxOne) {
  EXPECT_EQ(kPathListSeparator, ':');
  EXPECT_EQ(split_path_list("/a:/b"), (Paths{"/a", "/b"}));
  EXPECT_EQ(join_path_list({"/a", "/b;c"}), "/a:/b;c");
}

}  // namespace
}  // namespace vt::platform

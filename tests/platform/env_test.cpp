#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;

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

TEST(PathList, WindowsRuleGroupsWithDoubleQuotes) {
  const SplitCase cases[] = {
      {R"(C:\Windows;C:\Tools)", {R"(C:\Windows)", R"(C:\Tools)"}},
      {R"(C:\a;"C:\b;c";D:\)", {R"(C:\a)", R"(C:\b;c)", R"(D:\)"}},
      {R"("C:\Program Files"\bin)", {R"(C:\Program Files\bin)"}},
      {";;C:\\x;", {"C:\\x"}},
      {"", {}},
      {R"(C:\a:b;c)", {R"(C:\a:b)", "c"}},
      {R"("unclosed;rest)", {"unclosed;rest"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_path_list_windows(c.input), c.expected) << c.input;
}

TEST(PathList, PlatformRuleIsTheLinuxOne) {
  EXPECT_EQ(kPathListSeparator, ':');
  EXPECT_EQ(split_path_list("/a:/b"), (Paths{"/a", "/b"}));
}

}  // namespace
}  // namespace vt::platform

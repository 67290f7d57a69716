/*
 * Checks how the documents, local data and home folders are found from environment variables and
 * the user-dirs file. Each test runs against a temporary home folder and config folder. The
 * fixture points HOME and XDG_CONFIG_HOME into the temporary folder, so results do not depend on
 * the machine running the test.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt::platform {
namespace {

namespace fs = std::filesystem;

class Folders : public ::testing::Test {
 protected:
  // XDG_DOCUMENTS_DIR and XDG_DATA_HOME are cleared because an inherited value would win over the
  // defaults these tests expect.
  void SetUp() override {
    env.set("HOME", (tmp / "home").string());
    env.set("XDG_CONFIG_HOME", (tmp / "config").string());
    env.unset("XDG_DOCUMENTS_DIR");
    env.unset("XDG_DATA_HOME");
  }
  test::TempDir tmp;
  test::ScopedEnv env;
};

TEST_F(Folders, DocumentsFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;   // XDG_DOCUMENTS_DIR
    std::optional<std::string> user_dirs;  // contents of user-dirs.dirs
    std::string expected;                  // relative to the temporary folder unless absolute
  };
  const Case cases[] = {
      {"default", std::nullopt, std::nullopt, "home/Documents"},
      {"variable", "/srv/docs", std::nullopt, "/srv/docs"},
      {"relative variable ignored", "docs", std::nullopt, "home/Documents"},
      {"user-dirs file with $HOME", std::nullopt,
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
       "home/Papers"},
      {"user-dirs file with absolute path", std::nullopt, "XDG_DOCUMENTS_DIR=\"/data/docs\"\n",
       "/data/docs"},
      {"user-dirs file naming the home folder itself", std::nullopt,
       "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "home/Documents"},
      {"variable before the file", "/srv/docs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
       "/srv/docs"},
  };
  // The config folder is deleted and the variable is set or unset on every pass, so each case sees
  // only its own file and value.
  for (const auto& c : cases) {
    fs::remove_all(tmp / "config");
    if (c.user_dirs) tmp.write("config/user-dirs.dirs", *c.user_dirs);
    if (c.variable)
      env.set("XDG_DOCUMENTS_DIR", *c.variable);
    else
      env.unset("XDG_DOCUMENTS_DIR");
    // An expected value starting with '/' is used as is; any other is joined to the temporary
    // folder. For example, "home/Papers" becomes <tmp>/home/Papers, which is where $HOME in the
    // user-dirs file leads because HOME points at <tmp>/home.
    const fs::path expected = c.expected.front() == '/' ? fs::path(c.expected) : tmp / c.expected;
    EXPECT_EQ(documents_dir(), expected) << c.name;
  }
}

// Only an absolute XDG_DATA_HOME is used; unset or relative, the result falls back to
// $HOME/.local/share.
TEST_F(Folders, LocalDataFolder) {
  EXPECT_EQ(local_data_dir(), tmp / "home/.local/share");
  env.set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(local_data_dir(), fs::path("/srv/data"));
  env.set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(local_data_dir(), tmp / "home/.local/share");
}

// With HOME unset, the result must still come from somewhere; only absoluteness is checked, since
// the account's home differs from machine to machine.
TEST_F(Folders, HomeFallsBackToThePasswordDatabase) {
  env.unset("HOME");
  const auto home = home_dir();
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->is_absolute());
}

}  // namespace
}  // namespace vt::platform

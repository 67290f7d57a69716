#include "pipeline/core/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

template <class T>
Status without_value(Result<T> result) {
  if (result.ok()) return {};
  return std::move(result).take_error();
}

TEST(Files, WriteThenReadBackWhole) {
  test::TempDir tmp;
  const std::string bytes = std::string("a\0b\xFF\n", 5) + std::string(200'000, 'z');
  ASSERT_TRUE(write_file(tmp / "f.bin", bytes).ok());
  auto read = read_file(tmp / "f.bin");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, bytes);

  // Writing again replaces the content whole and leaves no other file.
  ASSERT_TRUE(write_file(tmp / "f.bin", "short").ok());
  EXPECT_EQ(*read_file(tmp / "f.bin"), "short");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(Files, ErrorsAreTheOsTexts) {
  test::TempDir tmp;
  tmp.write("file", "x");
  struct Case {
    const char* name;
    Status status;
    const char* text;
  };
  const Case cases[] = {
      {"read missing", without_value(read_file(tmp / "missing")),
       "No such file or directory (os error 2)"},
      {"read a folder", without_value(read_file(tmp.path())), "Is a directory (os error 21)"},
      {"write into missing folder", write_file(tmp / "no/such/file", "x"),
       "No such file or directory (os error 2)"},
      {"write below a file", write_file(tmp / "file/x", "x"), "Not a directory (os error 20)"},
      {"folder where a file is", create_dir_all(tmp / "file"), "File exists (os error 17)"},
      {"folder below a file", create_dir_all(tmp / "file/sub/deeper"),
       "Not a directory (os error 20)"},
      {"copy missing source", vt::copy_file(tmp / "missing", tmp / "copy"),
       "No such file or directory (os error 2)"},
      {"copy a folder", vt::copy_file(tmp.path(), tmp / "copy"), "Is a directory (os error 21)"},
      {"write over a folder", write_file(tmp.path(), "x"), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.name;
    EXPECT_EQ(c.status.error().text(), c.text) << c.name;
  }
}

TEST(Files, ReadTextFileRequiresUtf8) {
  test::TempDir tmp;
  tmp.write("good.json", "{\"t\":\"caf\xC3\xA9\"}");
  tmp.write("bad.json", "{\"t\":\"caf\xE9\"}");
  EXPECT_EQ(*read_text_file(tmp / "good.json"), "{\"t\":\"caf\xC3\xA9\"}");
  auto bad = read_text_file(tmp / "bad.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "stream did not contain valid UTF-8");
}

TEST(Files, CreateDirAllMakesEveryMissingParent) {
  test::TempDir tmp;
  ASSERT_TRUE(create_dir_all(tmp / "a/b/c").ok());
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  EXPECT_TRUE(create_dir_all(tmp / "a/b/c").ok());  // already there
  EXPECT_TRUE(create_dir_all(tmp / "a/b/c/").ok());
  EXPECT_TRUE(create_dir_all("").ok());
  test::ScopedCwd cwd(tmp.path());
  EXPECT_TRUE(create_dir_all("rel/x").ok());
  EXPECT_TRUE(fs::is_directory(tmp / "rel/x"));
}

TEST(Files, CopyReplacesTheDestinationAndKeepsPermissions) {
  test::TempDir tmp;
  const fs::path from = tmp.write("from.sh", "#!/bin/sh\n", true);
  tmp.write("to.sh", "an older and much longer content");
  ASSERT_TRUE(vt::copy_file(from, tmp / "to.sh").ok());
  EXPECT_EQ(*read_file(tmp / "to.sh"), "#!/bin/sh\n");
  struct stat info {};
  ASSERT_EQ(::stat((tmp / "to.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(Files, ExistenceFollowsLinksOrCountsTheNameItself) {
  test::TempDir tmp;
  tmp.write("file", "x");
  fs::create_directory(tmp / "folder");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  fs::create_symlink(tmp / "file", tmp / "to-file");
  fs::create_symlink(tmp / "folder", tmp / "to-folder");
  fs::create_symlink(tmp / "nothing", tmp / "dangling");
  fs::create_symlink(tmp / "loop-b", tmp / "loop-a");
  fs::create_symlink(tmp / "loop-a", tmp / "loop-b");
  struct Case {
    const char* name;
    bool followed;  // path_exists
    bool itself;    // entry_exists
  };
  const Case cases[] = {
      {"file", true, true},         {"folder", true, true},
      {"fifo", true, true},         {"to-file", true, true},
      {"to-folder", true, true},    {"dangling", false, true},
      {"loop-a", false, true},      {"missing", false, false},
      {"file/below", false, false}, {"dangling/below", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_exists(tmp / c.name), c.followed) << c.name;
    EXPECT_EQ(entry_exists(tmp / c.name), c.itself) << c.name;
  }
}

TEST(Files, ErrorFromUsesTheOsForm) {
  EXPECT_EQ(error_from(std::make_error_code(std::errc::no_such_file_or_directory)).text(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vt

// Folders and files reached by name from an open folder: a link is never passed through or
// written through.
#include "platform/folder_handle.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FolderHandle;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FolderHandle, NeverFollowsALinkStandingUnderTheName) {
  test::TempDir dir;
  dir.write("outside/target", "untouched");
  dir.mkdir("root/real");
  fs::create_symlink(dir / "outside", dir / "root/to-folder");
  fs::create_symlink(dir / "outside/target", dir / "root/to-file");
  FolderHandle root;
  ASSERT_EQ(platform::open_folder(dir / "root", root), 0);

  const std::vector<std::pair<std::string, EntryKind>> kinds = {{"real", EntryKind::folder},
                                                                {"to-folder", EntryKind::link},
                                                                {"to-file", EntryKind::link},
                                                                {"none", EntryKind::missing}};
  for (const auto& [name, kind] : kinds) EXPECT_EQ(platform::entry_kind(root, name), kind) << name;

  FolderHandle child;
  EXPECT_EQ(platform::open_child_folder(root, "real", false, child), 0);
  EXPECT_EQ(platform::open_child_folder(root, "to-folder", true, child), ENOTDIR);
  EXPECT_EQ(platform::open_child_folder(root, "made", true, child), 0);
  EXPECT_TRUE(fs::is_directory(dir / "root/made"));

  // A new file replaces the link instead of writing where it points.
  platform::NewFile file;
  ASSERT_EQ(platform::create_new_file(root, "to-file", file), 0);
  ASSERT_EQ(file.write("new"), 0);
  ASSERT_EQ(file.finish(fs::perms(0640)), 0);
  EXPECT_FALSE(fs::is_symlink(dir / "root/to-file"));
  EXPECT_EQ(read(dir / "root/to-file"), "new");
  EXPECT_EQ(fs::status(dir / "root/to-file").permissions(), fs::perms(0640));
  EXPECT_EQ(read(dir / "outside/target"), "untouched");

  // A link is copied and hard-linked as a link, never as what it points to.
  EXPECT_EQ(platform::copy_file_between(root, "to-folder", root, "copy", fs::perms(0644)), ELOOP);
  ASSERT_EQ(platform::make_symlink(root, "rel", "real"), 0);
  std::string text;
  ASSERT_EQ(platform::read_symlink(root, "rel", text), 0);
  EXPECT_EQ(text, "real");
  ASSERT_EQ(platform::hard_link(root, "rel", root, "rel2"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "root/rel2"));

  EXPECT_EQ(platform::remove_non_folder(root, "real"), EISDIR);
  EXPECT_EQ(platform::remove_non_folder(root, "to-folder"), 0);
  EXPECT_TRUE(fs::exists(dir / "outside/target"));
  EXPECT_EQ(platform::remove_non_folder(root, "none"), 0);
}

}  // namespace
}  // namespace vt

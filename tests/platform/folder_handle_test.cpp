// Folders and files reached by name from an open folder: a link is never passed through or
// written through.
#include "platform/folder_handle.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "platform/files.h"
#include "tests/support/faults.h"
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

// `count` folders named "d", one inside the other, made through descriptors so that the path
// may be longer than the system's limit; a file "f" at the bottom.
void make_chain(const fs::path& top, int count) {
  FolderHandle current;
  ASSERT_EQ(platform::open_folder(top, current), 0);
  for (int i = 0; i < count; ++i) {
    FolderHandle next;
    ASSERT_EQ(platform::open_child_folder(current, "d", true, next), 0);
    current = std::move(next);
  }
  platform::NewFile file;
  ASSERT_EQ(platform::create_new_file(current, "f", file), 0);
  ASSERT_EQ(file.finish(fs::perms(0644)), 0);
}

// Runs `body` in a child allowed only 16 open descriptors: far fewer than the tree has levels.
std::string with_few_descriptors(const std::function<std::string()>& body) {
  return test::run_in_child([&] {
           const rlimit limit{16, 16};
           ::setrlimit(RLIMIT_NOFILE, &limit);
           return body();
         })
      .report;
}

// Every entry once, a folder's entries before what lies below them, each folder left after its
// contents; never into a link; and a tree far deeper than the free descriptors and longer than a
// path may be is walked whole.
TEST(FolderTree, WalksEveryEntryOnceWithoutLinksOrDescriptorsPerLevel) {
  test::TempDir dir;
  dir.write("outside/secret", "S");
  dir.write("root/a/x", "X");
  dir.write("root/b", "B");
  fs::create_symlink(dir / "outside", dir / "root/a/out");
  make_chain(dir / "root", 600);  // 1,200 bytes of names below the root, 600 levels

  const std::string report = with_few_descriptors([&] {
    FolderHandle root;
    if (platform::open_folder(dir / "root", root) != 0) return std::string("no root");
    std::map<std::string, std::string> seen;
    size_t deepest = 0;
    std::string order;
    const int rc = platform::walk_folder_tree(
        root,
        [&](const platform::TreeVisit& v) {
          std::string rel;
          for (const std::string& part : v.at) rel += part + "/";
          rel += v.entry->name;
          if (v.at.size() <= 1) seen[rel] += "v";
          deepest = std::max(deepest, v.at.size());
          if (v.entry->kind == EntryKind::link) seen[rel] += "L";
          return 0;
        },
        [&](const platform::TreeVisit& v) {
          if (v.at.size() <= 1) order += (v.at.empty() ? std::string("root") : v.at.back()) + " ";
          return 0;
        });
    std::string out = "rc=" + std::to_string(rc) + " deepest=" + std::to_string(deepest) + " ";
    for (const auto& [rel, marks] : seen) out += rel + ":" + marks + " ";
    return out + "left: " + order;
  });
  EXPECT_EQ(report, "rc=0 deepest=600 a:v a/out:vL a/x:v b:v d:v d/d:v left: a d root ");
}

// A tree is removed whole, a link in it as a link (what it names stays), with few descriptors.
TEST(FolderTree, RemovesATreeWithoutFollowingItsLinks) {
  test::TempDir dir;
  dir.write("outside/secret", "S");
  dir.write("root/a/x", "X");
  fs::create_symlink(dir / "outside", dir / "root/a/out");
  fs::create_symlink(dir / "outside/secret", dir / "root/link-to-file");
  make_chain(dir / "root/a", 600);
  const std::string report =
      with_few_descriptors([&] { return std::to_string(platform::remove_tree(dir / "root")); });
  EXPECT_EQ(report, "0");
  EXPECT_FALSE(fs::exists(dir / "root"));
  EXPECT_EQ(test::read_all(dir / "outside/secret"), "S");
  EXPECT_EQ(platform::remove_tree(dir / "root"), 0);  // nothing there
}

// Syncing a tree opens its regular files and folders only: a FIFO, or a link to one, would block
// an open for ever; a link to a folder outside is not entered.
TEST(FolderTree, SyncsFilesAndFoldersOnlyNeverThroughALink) {
  test::TempDir dir;
  dir.write("root/a/x", "X");
  ASSERT_EQ(::mkfifo((dir / "root/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "outside-fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "outside-fifo", dir / "root/a/to-fifo");
  fs::create_symlink(dir.path(), dir / "root/up");
  make_chain(dir / "root", 300);
  const std::string report =
      test::run_in_child(
          [&] {
            const rlimit limit{16, 16};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            return std::to_string(platform::sync_tree(dir / "root")) + " " +
                   std::to_string(platform::sync_tree(dir / "root/a/x")) + " " +
                   std::to_string(platform::sync_folder(dir / "root/a"));
          },
          {.kill_when =
               [deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30)] {
                 return std::chrono::steady_clock::now() > deadline;
               }})
          .report;
  EXPECT_EQ(report, "0 0 0");
  EXPECT_EQ(platform::sync_tree(dir / "missing"), ENOENT);
}

}  // namespace
}  // namespace vt

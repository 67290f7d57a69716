// Unpacking rules of the installer's archives: names, folders, links and the marker search.
#include "backend/runtime/archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/backend/support/archive_builder.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using backend::extract_7z;
using backend::extract_tar_xz;
using backend::extract_tgz;
using backend::extract_zip;
using test::ArchiveEntry;
using test::file_entry;
using test::folder_entry;
using test::hardlink_entry;
using test::symlink_entry;

// Everything below `root`: files as their contents, links as "-> target", folders omitted.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A destination that was never created yields an empty map, so a run that wrote nothing compares
  // equal to an empty expectation.
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    // Links are tested first because is_regular_file follows them, so a link to a file would
    // otherwise show its target's contents instead of "-> target". The iterator also does not
    // descend through linked folders.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel] = test::read_all(it->path());
    }
  }
  return out;
}

// What lies in the sandbox outside the destination folder (only the archive belongs there).
std::vector<std::string> outside(const fs::path& sandbox, const fs::path& dest) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(sandbox);
       it != fs::recursive_directory_iterator(); ++it) {
    // The destination and everything under it are skipped without descending, so only entries
    // beside it or in other sandbox folders are reported.
    if (it->path() == dest) {
      it.disable_recursion_pending();
      continue;
    }
    // The archive is written into the sandbox, so that name alone is ignored; any other file or
    // folder found here was written outside the destination.
    if (it->path().filename() != "archive") found.push_back(it->path().filename().string());
  }
  return found;
}

// One zip run: a trace label, the entries in the order written, and the tree that tree() should
// report afterwards.
struct ZipCase {
  const char* what;
  std::vector<ArchiveEntry> entries;
  std::map<std::string, std::string> expected;
};

// An absolute name that would land in the sandbox itself.
std::string absolute_name(const test::TempDir& sandbox, const std::string& name) {
  return (sandbox.path() / name).string();
}

TEST(ExtractZip, AppliesTopFolderBinAndSafeNameRules) {
  test::TempDir sandbox;
  // In the bin/ case "top/" is removed first, leaving bin/tool.exe, lib/bin/tool.exe and
  // BIN/tool.exe, and only the exact lower-case leading bin/ is then removed; in the unsafe case
  // each bad name is passed over while good.txt is still written.
  const std::vector<ZipCase> cases = {
      {"common top folder removed",
       {folder_entry("top/"), file_entry("top/a.txt", "A"), file_entry("top/sub/b.txt", "B")},
       {{"a.txt", "A"}, {"sub/b.txt", "B"}}},
      {"two top folders kept",
       {file_entry("a/x", "X"), file_entry("b/y", "Y")},
       {{"a/x", "X"}, {"b/y", "Y"}}},
      {"one leading bin/ removed, lower case only",
       {file_entry("top/bin/tool.exe", "1"), file_entry("top/lib/bin/tool.exe", "2"),
        file_entry("top/BIN/tool.exe", "3")},
       {{"tool.exe", "1"}, {"lib/bin/tool.exe", "2"}, {"BIN/tool.exe", "3"}}},
      {"bin/ removed without a common top",
       {file_entry("bin/a", "A"), file_entry("doc/b", "B")},
       {{"a", "A"}, {"doc/b", "B"}}},
      {"backslashes are separators",
       {file_entry("top\\sub\\a.txt", "A"), file_entry("top\\b.txt", "B")},
       {{"sub/a.txt", "A"}, {"b.txt", "B"}}},
      {"single file at the top stays", {file_entry("tool.exe", "T")}, {{"tool.exe", "T"}}},
      {"unsafe names passed over, the rest written",
       {file_entry("..\\evil.dll", "E"), file_entry("C:/x.dll", "E"),
        file_entry(absolute_name(sandbox, "abs.txt"), "E"), file_entry("sub/../../up.txt", "E"),
        file_entry("good.txt", "G")},
       {{"good.txt", "G"}}},
      {"escaping links passed over, inside links kept",
       {file_entry("top/ok.txt", "OK"), symlink_entry("top/out", "../../outside"),
        symlink_entry("top/abs", "/etc/passwd"), symlink_entry("top/in", "ok.txt")},
       {{"ok.txt", "OK"}, {"in", "-> ok.txt"}}},
  };
  // All cases share one sandbox: dest is cleared and the archive overwritten each time, so no
  // earlier case's files can leak into the next tree or into outside().
  for (const ZipCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = sandbox / "archive";
    const fs::path dest = sandbox / "dest";
    fs::remove_all(dest);
    test::write_zip(archive, c.entries);
    ASSERT_TRUE(extract_zip(archive, dest).ok());
    EXPECT_EQ(tree(dest), c.expected);
    // An empty list shows that no entry, unsafe name or escaping link created anything next to
    // dest.
    EXPECT_EQ(outside(sandbox.path(), dest), std::vector<std::string>{});
  }
}

TEST(ExtractZip, DecodesEveryCompressionMethod) {
  std::string data;
  // Builds 200000 letters from (i*7 + i/13) mod 26: i=0 gives 'a', i=1 gives 'h', and i=13 gives
  // 92 mod 26 = 14, which is 'o'.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  const std::vector<std::pair<const char*, test::ZipMethod>> methods = {
      {"stored", test::ZipMethod::stored},
      {"deflate", test::ZipMethod::deflate},
      {"bzip2", test::ZipMethod::bzip2},
      {"zstd", test::ZipMethod::zstd},
      {"xz", test::ZipMethod::xz}};
  for (const auto& [name, method] : methods) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    // "top/" is common to both entries and is removed, then the leading "bin/", so the data lands
    // at out/data.bin beside out/x.
    test::write_zip(dir / "a.zip", {file_entry("top/bin/data.bin", data), file_entry("top/x", "x")},
                    method);
    Status done = extract_zip(dir / "a.zip", dir / "out");
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(test::read_all(dir / "out/data.bin"), data);
    EXPECT_EQ(test::read_all(dir / "out/x"), "x");
  }
}

TEST(ExtractZip, KeepsOtherFilesAndReplacesExistingOnes) {
  test::TempDir dir;
  // Files already in the destination that the archive does not name must survive; a.txt is named
  // and must be overwritten.
  dir.write("out/old.txt", "stays");
  dir.write("out/a.txt", "before");
  test::write_zip(dir / "a.zip", {file_entry("top/a.txt", "after"), file_entry("top/b", "b")});
  ASSERT_TRUE(extract_zip(dir / "a.zip", dir / "out").ok());
  EXPECT_EQ(tree(dir / "out"), (std::map<std::string, std::string>{
                                   {"old.txt", "stays"}, {"a.txt", "after"}, {"b", "b"}}));
}

TEST(ExtractZip, FailsOnMissingOrDamagedArchive) {
  test::TempDir dir;
  Status missing = extract_zip(dir / "none.zip", dir / "out");
  ASSERT_FALSE(missing.ok());
  // A missing archive is reported with the operating system's message and code, pinned here
  // exactly.
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  // The file begins with the zip entry signature but holds no valid archive, which must fail
  // rather than unpack nothing.
  dir.write("bad.zip", "PK\x03\x04 this is not an archive at all");
  EXPECT_FALSE(extract_zip(dir / "bad.zip", dir / "out").ok());
}

TEST(ExtractTarXz, KeepsNodeTreeWithItsLinksWhenBinIsKept) {
  test::TempDir dir;
  test::write_archive(
      dir / "node.tar.xz",
      {folder_entry("node-v22.14.0-linux-x64/"),
       file_entry("node-v22.14.0-linux-x64/bin/node", "ELF", 0755),
       symlink_entry("node-v22.14.0-linux-x64/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js"),
       file_entry("node-v22.14.0-linux-x64/lib/node_modules/npm/bin/npm-cli.js", "npm", 0755)},
      test::LibFormat::tar_xz);
  // Passing false keeps bin/: only the common top folder is removed, so npm's relative link from
  // bin still reaches lib.
  ASSERT_TRUE(extract_tar_xz(dir / "node.tar.xz", dir / "node", false).ok());
  EXPECT_EQ(tree(dir / "node"), (std::map<std::string, std::string>{
                                    {"bin/node", "ELF"},
                                    {"bin/npm", "-> ../lib/node_modules/npm/bin/npm-cli.js"},
                                    {"lib/node_modules/npm/bin/npm-cli.js", "npm"}}));
  EXPECT_EQ(test::read_all(dir / "node/bin/npm"), "npm");  // the link resolves
  // The 0755 mode of the archive entry must reach the written file as an owner execute bit.
  const auto perms = fs::status(dir / "node/bin/node").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST(ExtractTarXz, FollowsZipRulesWhenBinIsStripped) {
  test::TempDir dir;
  test::write_archive(dir / "ff.tar.xz",
                      {file_entry("ffmpeg-master/bin/ffmpeg", "F", 0755),
                       file_entry("ffmpeg-master/bin/ffprobe", "P", 0755),
                       file_entry("ffmpeg-master/doc/readme", "R")},
                      test::LibFormat::tar_xz);
  // With the third argument left at its default, bin/ is stripped after the top folder, so both
  // tools land at the top while doc/ keeps its path.
  ASSERT_TRUE(extract_tar_xz(dir / "ff.tar.xz", dir / "ffmpeg").ok());
  EXPECT_EQ(tree(dir / "ffmpeg"), (std::map<std::string, std::string>{
                                      {"ffmpeg", "F"}, {"ffprobe", "P"}, {"doc/readme", "R"}}));
}

TEST(ExtractTarXz, NeverWritesOutsideThroughNamesOrLinks) {
  test::TempDir sandbox;
  const fs::path dest = sandbox / "dest";
  test::write_archive(
      sandbox / "archive",
      {file_entry("t/ok", "OK"), symlink_entry("t/evil", "../../x"), symlink_entry("t/abs", "/etc"),
       // A link to the parent is refused, so "up" becomes a real folder inside.
       symlink_entry("t/up", ".."), file_entry("t/up/escaped.txt", "inside"),
       hardlink_entry("t/hard-out", "../outside"), hardlink_entry("t/hard-in", "t/ok"),
       // "c" resolves inside while "a" points to "sub", and outside once "a" is "."; it goes.
       folder_entry("t/sub"), symlink_entry("t/a", "sub"), symlink_entry("t/c", "a/.."),
       symlink_entry("t/a", ".")},
      test::LibFormat::tar_xz);
  Status done = extract_tar_xz(sandbox / "archive", dest);
  ASSERT_TRUE(done.ok()) << done.error().text();
  // The names "evil", "abs" and "hard-out" are dropped, the hard link to t/ok is written as a file
  // whose contents read "OK", and "a" ends as its last definition.
  EXPECT_EQ(tree(dest),
            (std::map<std::string, std::string>{
                {"ok", "OK"}, {"up/escaped.txt", "inside"}, {"hard-in", "OK"}, {"a", "-> ."}}));
  EXPECT_EQ(outside(sandbox.path(), dest), std::vector<std::string>{});
}

TEST(Extract7z, LiftsASingleTopFolderAndKeepsSeveral) {
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases = {
      {"single Release folder lifted",
       {folder_entry("Release"), file_entry("Release/faster-whisper-xxl", "W", 0755),
        file_entry("Release/_xxl_data/model.bin", "M")},
       {{"faster-whisper-xxl", "W"}, {"_xxl_data/model.bin", "M"}}},
      {"two top entries moved unchanged",
       {file_entry("a/x", "X"), file_entry("b.txt", "B")},
       {{"a/x", "X"}, {"b.txt", "B"}}},
      {"a single top file is not a folder", {file_entry("only.txt", "O")}, {{"only.txt", "O"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::write_archive(dir / "a.7z", c.entries, test::LibFormat::seven_zip);
    Status done = extract_7z(dir / "a.7z", dir / "whisper");
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(tree(dir / "whisper"), c.expected);
    // The _staging folder used while unpacking must be gone after a success; after a failure it
    // stays, as the damaged case in the next test checks.
    EXPECT_FALSE(fs::exists(dir / "whisper/_staging"));
  }
}

TEST(Extract7z, PassesOverUnsafeNamesAndReportsDamage) {
  test::TempDir sandbox;
  const fs::path dest = sandbox / "dest";
  test::write_archive(
      sandbox / "archive",
      {file_entry("../evil.txt", "E"), file_entry(absolute_name(sandbox, "abs"), "E"),
       symlink_entry("link", "../../x"), file_entry("good.txt", "G")},
      test::LibFormat::seven_zip);
  // Unsafe file names and the escaping link are skipped without failing the run.
  ASSERT_TRUE(extract_7z(sandbox / "archive", dest).ok());
  EXPECT_EQ(tree(dest), (std::map<std::string, std::string>{{"good.txt", "G"}}));
  EXPECT_EQ(outside(sandbox.path(), dest), std::vector<std::string>{});

  sandbox.write("bad.7z", "7z\xBC\xAF\x27\x1C broken");
  Status damaged = extract_7z(sandbox / "bad.7z", sandbox / "other");
  ASSERT_FALSE(damaged.ok());
  // The error carries two levels: message() is only the outer text, and chain() has two entries.
  EXPECT_EQ(damaged.error().message(), "7z extraction failed");
  EXPECT_EQ(damaged.error().chain().size(), 2u);
  EXPECT_TRUE(fs::is_directory(sandbox / "other/_staging"));  // left for inspection
}

TEST(ExtractTgz, TakesOnlyTheFirstLibraryFile) {
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::optional<std::string> library;  // none: the extraction fails
  };
  const std::vector<Case> cases = {
      {"library anywhere, nothing else written",
       {file_entry("include/fpdfview.h", "H"), file_entry("lib/libpdfium.so", "LIB"),
        file_entry("lib/libpdfium.so.lib", "X")},
       "LIB"},
      {"the first of two wins",
       {file_entry("a/libpdfium.so", "1"), file_entry("b/libpdfium.so", "2")},
       "1"},
      {"name compared exactly", {file_entry("LIBPDFIUM.SO", "X")}, std::nullopt},
      {"a link of that name is no library",
       {symlink_entry("lib/libpdfium.so", "libpdfium.so.1")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::write_archive(dir / "p.tgz", c.entries, test::LibFormat::tar_gz);
    Status done = extract_tgz(dir / "p.tgz", dir / "pdfium");
    // Whatever its folder in the archive, the library is written flat as libpdfium.so, and nothing
    // else from the archive appears.
    if (c.library) {
      ASSERT_TRUE(done.ok()) << done.error().text();
      EXPECT_EQ(tree(dir / "pdfium"),
                (std::map<std::string, std::string>{{"libpdfium.so", *c.library}}));
    } else {
      ASSERT_FALSE(done.ok());
      // When no regular file has exactly that name, the run fails with this text.
      EXPECT_EQ(done.error().text(), "libpdfium.so not found in archive");
    }
  }
}

TEST(FlattenToMarker, MovesTheHoldingFolderUp) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* marker;
    std::map<std::string, std::string> expected;
    std::vector<std::string> folders_kept;
  };
  // In the first case a/b/c holds the marker, so its contents move to comp and the emptied a and
  // a/b stay; in the second the marker is already at the top and nothing moves.
  const std::vector<Case> cases = {
      {"three levels down, case ignored",
       {{"a/b/c/Node.EXE", "N"}, {"a/b/c/lib.dll", "L"}},
       "node.exe",
       {{"Node.EXE", "N"}, {"lib.dll", "L"}},
       {"a", "a/b"}},
      {"already at the top",
       {{"node.exe", "N"}, {"x/node.exe", "X"}},
       "node.exe",
       {{"node.exe", "N"}, {"x/node.exe", "X"}},
       {"x"}},
      {"a folder's own file before its sub-folders",
       {{"x/node.exe", "top"}, {"x/a/node.exe", "deep"}},
       "node.exe",
       {{"node.exe", "top"}, {"a/node.exe", "deep"}},
       {}},
      {"marker with folders lifts the tree that holds it",
       {{"node-v22/bin/node", "N"}, {"node-v22/lib/m.js", "M"}},
       "bin/node",
       {{"bin/node", "N"}, {"lib/m.js", "M"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // Every file goes under comp/, the folder that flatten_to_marker searches and reshapes.
    for (const auto& [rel, data] : c.files) dir.write("comp/" + rel, data);
    Status done = backend::flatten_to_marker(dir / "comp", c.marker);
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(tree(dir / "comp"), c.expected);
    // tree() omits folders, so folders that must remain are checked one by one.
    for (const std::string& kept : c.folders_kept)
      EXPECT_TRUE(fs::is_directory(dir / "comp" / kept));
  }
}

TEST(FlattenToMarker, KeepsLinksOfTheLiftedTree) {
  test::TempDir dir;
  dir.write("comp/top/bin/node", "N");
  dir.write("comp/top/lib/npm-cli.js", "NPM");
  // The link is relative, so it still resolves after the lift only if the whole tree moves
  // together and keeps its shape.
  fs::create_symlink("../lib/npm-cli.js", dir / "comp/top/bin/npm");
  ASSERT_TRUE(backend::flatten_to_marker(dir / "comp", "bin/node").ok());
  // bin/npm must still be a link rather than a copy of its target.
  EXPECT_TRUE(fs::is_symlink(dir / "comp/bin/npm"));
  EXPECT_EQ(test::read_all(dir / "comp/bin/npm"), "NPM");
  // The emptied holding folder is removed once its contents are lifted.
  EXPECT_FALSE(fs::exists(dir / "comp/top"));
}

TEST(FlattenToMarker, FailsBeyondFourLevels) {
  test::TempDir dir;
  dir.write("comp/a/b/c/d/node.exe", "N");
  Status done = backend::flatten_to_marker(dir / "comp", "node.exe");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), "node.exe not found anywhere in extracted archive");
  // The last argument is a depth limit: node.exe five levels below comp is found with 5 but not
  // with 4, matching the flatten failure above.
  EXPECT_FALSE(backend::find_file_recursive(dir / "comp", "node.exe", 4));
  EXPECT_TRUE(backend::find_file_recursive(dir / "comp", "node.exe", 5));
}

// The marker search never goes through a link, to a folder or to a file, wherever it leads.
TEST(FlattenToMarker, NeverSearchesThroughALink) {
  test::TempDir dir;
  dir.write("user/bin/node.exe", "USER");
  dir.write("comp/real/readme", "R");
  fs::create_symlink(dir / "user", dir / "comp/away");
  fs::create_symlink("../../user/bin/node.exe", dir / "comp/real/node.exe");
  fs::create_symlink("real", dir / "comp/here");
  // Each link is a different route: "away" leads to a folder outside, real/node.exe to a file
  // outside, and "here" to a folder inside; none is followed.
  EXPECT_FALSE(backend::find_file_recursive(dir / "comp", "node.exe", 4));
  Status done = backend::flatten_to_marker(dir / "comp", "node.exe");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), "node.exe not found anywhere in extracted archive");
  // The file reached only through a link is untouched by the failed flatten.
  EXPECT_EQ(test::read_all(dir / "user/bin/node.exe"), "USER");
}

// Each archive kind unpacks an entry at the depth bound and refuses one a level deeper with an
// error, before anything of it is written.
TEST(ExtractDepth, AnEntryDeeperThanTheBoundEndsTheUnpacking) {
  // Builds a name of that many parts: 3 gives "d/d/f", and 256 gives 255 "d/" followed by "f".
  const auto name_with_parts = [](int parts) {
    std::string name;
    for (int i = 1; i < parts; ++i) name += "d/";
    return name + "f";
  };
  struct Kind {
    const char* what;
    Status (*extract)(const fs::path&, const fs::path&);
    std::function<void(const fs::path&, const std::vector<ArchiveEntry>&)> write;
    std::string error;
  };
  // The bound's error text; 7z prefixes it with its own failure message.
  const std::string too_deep = "archive nested deeper than 256 levels";
  // extract_tar_xz is wrapped in a lambda because its third, defaulted argument keeps it from
  // matching the two-argument function pointer; zip and 7z fit as they are.
  const std::vector<Kind> kinds = {
      {"zip", extract_zip,
       [](const fs::path& p, const std::vector<ArchiveEntry>& e) { test::write_zip(p, e); },
       too_deep},
      {"tar.xz", [](const fs::path& a, const fs::path& d) { return extract_tar_xz(a, d); },
       [](const fs::path& p, const std::vector<ArchiveEntry>& e) {
         test::write_archive(p, e, test::LibFormat::tar_xz);
       },
       too_deep},
      {"7z", extract_7z,
       [](const fs::path& p, const std::vector<ArchiveEntry>& e) {
         test::write_archive(p, e, test::LibFormat::seven_zip);
       },
       "7z extraction failed: " + too_deep},
  };
  for (const Kind& kind : kinds) {
    // 256 parts sits exactly at the bound and must unpack; 257 is one over and must fail.
    for (const int parts : {256, 257}) {
      SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(parts) + " parts");
      test::TempDir dir;
      // Two top entries: no common folder is removed, so the name keeps all its parts.
      kind.write(dir / "archive",
                 {file_entry("ok", "OK"), file_entry(name_with_parts(parts), "F")});
      Status done = kind.extract(dir / "archive", dir / "out");
      if (parts <= 256) {
        ASSERT_TRUE(done.ok()) << done.error().text();
        EXPECT_EQ(test::read_all(dir / "out" / name_with_parts(parts)), "F");
      } else {
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().text(), kind.error);
        // Neither the destination nor the 7z staging folder may hold the first part of the deep
        // name.
        EXPECT_FALSE(fs::exists(dir / "out/d") || fs::exists(dir / "out/_staging/d"));
      }
    }
  }
}

TEST(MoveDirContents, MergesReplacesAndRefusesFileOntoFolder) {
  test::TempDir dir;
  dir.write("from/sub/a", "new-a");
  dir.write("from/b", "new-b");
  dir.write("to/sub/a", "old-a");
  dir.write("to/sub/keep", "keep");
  dir.write("to/b", "old-b");
  // Folders merge file by file: sub/a is replaced, sub/keep stays, and b is replaced at the top.
  ASSERT_TRUE(backend::move_dir_contents(dir / "from", dir / "to").ok());
  EXPECT_EQ(tree(dir / "to"), (std::map<std::string, std::string>{
                                  {"sub/a", "new-a"}, {"sub/keep", "keep"}, {"b", "new-b"}}));
  EXPECT_TRUE(fs::is_directory(dir / "from/sub"));  // emptied, left for the caller

  dir.write("from2/x", "file");
  dir.write("to2/x/inner", "folder");
  // A file whose name is a folder in the target is refused with the operating system's error
  // instead of replacing the folder.
  Status clash = backend::move_dir_contents(dir / "from2", dir / "to2");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().text(), "Is a directory (os error 21)");
}

// The unpacked tree becomes the component folder with its marker last.
TEST(MoveIntoComponent, RenamesOrMergesWithTheMarkerLast) {
  {
    SCOPED_TRACE("no component folder: one rename");
    test::TempDir dir;
    dir.write("staged/bin/node", "N");
    dir.write("staged/lib/x", "X");
    fs::create_symlink("../lib/x", dir / "staged/bin/npm");
    // With no node folder yet, the staged tree is renamed into place, links included.
    ASSERT_TRUE(backend::move_into_component(dir / "staged", dir / "node", "bin/node").ok());
    EXPECT_EQ(tree(dir / "node"),
              (std::map<std::string, std::string>{
                  {"bin/node", "N"}, {"bin/npm", "-> ../lib/x"}, {"lib/x", "X"}}));
    // The staged folder no longer exists, since it became the component folder itself.
    EXPECT_FALSE(fs::exists(dir / "staged"));
  }
  {
    SCOPED_TRACE("merged into what an earlier attempt left");
    test::TempDir dir;
    dir.write("node/bin/node", "stale");
    dir.write("node/old.txt", "kept");
    dir.write("staged/bin/node", "N");
    dir.write("staged/lib/x", "X");
    // An existing folder is merged: the stale marker is replaced, and files the staged tree lacks
    // stay.
    ASSERT_TRUE(backend::move_into_component(dir / "staged", dir / "node", "bin/node").ok());
    EXPECT_EQ(tree(dir / "node"), (std::map<std::string, std::string>{
                                      {"bin/node", "N"}, {"old.txt", "kept"}, {"lib/x", "X"}}));
  }
  {
    SCOPED_TRACE("a failure in the merge leaves the marker out");
    test::TempDir dir;
    dir.write("node/clash/inner", "folder");
    dir.write("staged/clash", "file");
    dir.write("staged/bin/node", "N");
    // The clash stops the merge before the marker is moved, so no bin/node appears.
    Status done = backend::move_into_component(dir / "staged", dir / "node", "bin/node");
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), "Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(dir / "node/bin/node"));
  }
  {
    SCOPED_TRACE("a link where a folder merges is replaced, never followed");
    test::TempDir dir;
    dir.mkdir("outside");
    dir.write("node/keep", "K");
    fs::create_symlink("../outside", dir / "node/lib");
    dir.write("staged/lib/x", "X");
    dir.write("staged/bin/node", "N");
    // The node/lib link to outside is replaced by a real folder holding lib/x, so nothing is
    // written through it.
    ASSERT_TRUE(backend::move_into_component(dir / "staged", dir / "node", "bin/node").ok());
    EXPECT_EQ(tree(dir / "node"), (std::map<std::string, std::string>{
                                      {"bin/node", "N"}, {"keep", "K"}, {"lib/x", "X"}}));
    // outside stays empty, showing the merge never followed the link.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
  }
}

TEST(EntryNames, SafeNamesTable) {
  // Dots inside a part are accepted, but any ".." part, a leading slash or backslash, or a drive
  // prefix at the start is refused, while "C:" deeper in the path is accepted.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"a/b.txt", true}, {"./a", true},      {"a..b", true},  {"..", false},
      {"a/../b", false}, {"..\\x", false},   {"/abs", false}, {"\\\\server\\s", false},
      {"C:/x", false},   {"c:x.dll", false}, {"", false},     {"dir/C:/x", true}};
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(backend::is_safe_entry_name(name), safe) << name;
  }
}

}  // namespace
}  // namespace vt

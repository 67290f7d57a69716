// Hostile archives installed through the installer's own path from a download server on
// 127.0.0.1: nothing outside the component's folder is written, moved or created (the whole
// parent of the runtime folder is listed before and after), and no link left leads outside.
#include <gtest/gtest.h>

#include <map>

#include "backend/runtime/installer.h"
#include "tests/backend/support/archive_builder.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using backend::Component;
using test::ArchiveEntry;
using test::file_entry;
using test::folder_entry;
using test::hardlink_entry;
using test::symlink_entry;

constexpr const char* kToolVariables[] = {"FFMPEG",  "FFPROBE",   "VT_WHISPER",
                                          "VT_NODE", "VT_PDFIUM", "VT_HYPERFRAMES_DIR"};

// Everything below `root` except `skip`: folders, files with their contents, links with their
// targets.
std::map<std::string, std::string> listing(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "folder";
    } else {
      out[rel] = "file " + test::read_all(it->path());
    }
  }
  return out;
}

bool inside(const fs::path& path, const fs::path& root) {
  const std::string p = path.lexically_normal().string();
  const std::string r = root.lexically_normal().string();
  return p == r || p.starts_with(r + "/");
}

// Links below `root` whose target, read where the link stands (a missing part as a folder to
// come), lies outside `root`.
std::vector<std::string> escaping_links(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  const fs::path real_root = fs::canonical(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_symlink()) continue;
    const fs::path target = fs::read_symlink(it->path());
    const fs::path lands = fs::weakly_canonical(it->path().parent_path() / target);
    if (target.is_absolute() || !inside(lands, real_root)) {
      out.push_back(it->path().lexically_relative(root).string() + " -> " + target.string());
    }
  }
  return out;
}

struct HostileCase {
  const char* what;
  Component component;
  test::LibFormat format;
  std::vector<ArchiveEntry> entries;
  std::string error;                                  // empty: the install succeeds
  std::map<std::string, std::string> expected_files;  // some files of the component folder
};

std::string repeat(const std::string& part, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += part;
  return out;
}

TEST(HostileArchive, InstalledFromALoopbackServerStayInsideTheComponentFolder) {
  test::TempDir fixtures;
  // Twelve folders, and a link at their bottom that climbs back to the top.
  const std::string deep = "a/b/c/d/e/f/g/h/i/j/k/l";
  // "@" stands for the runtime folder's parent, so an absolute name points into the listing.
  const std::string abs_library = "@/abs/libpdfium.so";
  const std::vector<HostileCase> cases = {
      {"7z: a '..' link in the lifted folder, a folder merged through it by the marker move",
       Component::whisper,
       test::LibFormat::seven_zip,
       {folder_entry("Faster-Whisper-XXL"), symlink_entry("Faster-Whisper-XXL/up", ".."),
        symlink_entry("Faster-Whisper-XXL/x", "../.."),
        file_entry("Faster-Whisper-XXL/deep/faster-whisper-xxl", "W", 0755),
        file_entry("Faster-Whisper-XXL/deep/up/node/bin/node", "EVIL", 0755)},
       "",
       {{"faster-whisper-xxl", "W"}, {"up/node/bin/node", "EVIL"}}},
      {"7z: links that lead outside only after the lift, or only after the marker move",
       Component::whisper,
       test::LibFormat::seven_zip,
       {folder_entry("Faster-Whisper-XXL"), symlink_entry("Faster-Whisper-XXL/sub/x", "../.."),
        file_entry("Faster-Whisper-XXL/deep/faster-whisper-xxl", "W", 0755),
        symlink_entry("Faster-Whisper-XXL/deep/s/y", "../../.."),
        symlink_entry("Faster-Whisper-XXL/deep/s/z", "../.."),
        symlink_entry("Faster-Whisper-XXL/deep/s/ok", "../faster-whisper-xxl")},
       "",
       {{"faster-whisper-xxl", "W"}, {"s/ok", "W"}}},
      {"tar.xz: a hard link to a deep symlink, and a folder made through it",
       Component::ffmpeg,
       test::LibFormat::tar_xz,
       {file_entry("top/bin/ffmpeg", "F", 0755), symlink_entry("top/d1/d2/lnk", "../../victim"),
        hardlink_entry("top/h", "top/d1/d2/lnk"), file_entry("top/h/sub/planted", "P"),
        // judged where each new name stands: outside from d1, inside from e1/e2
        symlink_entry("top/d1/d2/in", "../../ffmpeg"), hardlink_entry("top/d1/h2", "top/d1/d2/in"),
        hardlink_entry("top/e1/e2/h3", "top/d1/d2/in"), file_entry("top/data", "D"),
        hardlink_entry("top/data2", "top/data")},
       "",
       {{"ffmpeg", "F"}, {"h/sub/planted", "P"}, {"e1/e2/h3", "F"}, {"data2", "D"}}},
      {"tar.xz: a 12-level chain that turns an earlier link outward",
       Component::ffmpeg,
       test::LibFormat::tar_xz,
       {file_entry("top/bin/ffmpeg", "F", 0755), symlink_entry("top/p", deep + "/up/../../victim"),
        symlink_entry("top/" + deep + "/up", repeat("../", 11) + ".."),
        file_entry("top/p/made/planted", "P"), file_entry("top/q/planted", "Q")},
       "",
       {{"ffmpeg", "F"}, {"q/planted", "Q"}}},
      {"tar.xz: links that lead outside once the marker's folder is moved up",
       Component::node,
       test::LibFormat::tar_xz,
       {file_entry("top/pkg/x/bin/node", "N", 0755), symlink_entry("top/pkg/x/sub/up", "../../.."),
        symlink_entry("top/pkg/x/bin/m", "../../../victim"),
        symlink_entry("top/pkg/x/bin/npm", "../lib/npm-cli.js"),
        file_entry("top/pkg/x/lib/npm-cli.js", "NPM")},
       "",
       {{"bin/node", "N"}, {"bin/npm", "NPM"}}},
      {"tar.gz: unsafe library names are passed over for a safe one",
       Component::pdfium,
       test::LibFormat::tar_gz,
       {file_entry("../libpdfium.so", "EVIL1"), file_entry(abs_library, "EVIL2"),
        hardlink_entry("lib/x/libpdfium.so", "../libpdfium.so"),
        file_entry("lib/libpdfium.so", "GOOD")},
       "",
       {{"libpdfium.so", "GOOD"}}},
      {"tar.gz: only unsafe library names",
       Component::pdfium,
       test::LibFormat::tar_gz,
       {file_entry("../libpdfium.so", "EVIL1"), file_entry(abs_library, "EVIL2")},
       "libpdfium.so not found in archive",
       {}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;  // the runtime folder's parent
    test::ScopedEnv env;
    for (const char* name : kToolVariables) env.unset(name);
    const fs::path runtime = dir / "runtime";
    env.set("VT_RUNTIME_DIR", runtime.string());
    env.set("PATH", dir.mkdir("empty-bin").string());
    // What an escape would hit: another component's program, and a folder beside the runtime.
    dir.write("runtime/node/bin/node", "GOOD", true);
    dir.write("victim/keep", "K");
    dir.write("abs/keep", "K");

    std::vector<ArchiveEntry> entries = c.entries;
    for (ArchiveEntry& entry : entries) {
      if (entry.name.starts_with("@/")) entry.name = (dir / entry.name.substr(2)).string();
    }
    test::write_archive(fixtures / "archive", entries, c.format);
    test::LoopbackServer server;
    server.add("/archive", test::Route{200, test::read_all(fixtures / "archive")});
    for (const char* variable :
         {"VT_FFMPEG_URL", "VT_WHISPER_URL", "VT_NODE_URL", "VT_PDFIUM_URL"}) {
      env.set(variable, server.url("/archive"));
    }
    const fs::path folder = runtime / std::string(backend::component_folder(c.component));
    const auto before = listing(dir.path(), folder);
    Status done = backend::install_component(c.component, [](Component, std::string_view) {});
    if (c.error.empty()) {
      ASSERT_TRUE(done.ok()) << done.error().text();
      EXPECT_TRUE(fs::exists(backend::component_marker_path(c.component)));
    } else {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().text(), c.error);
    }
    EXPECT_EQ(listing(dir.path(), folder), before);
    EXPECT_EQ(escaping_links(folder), std::vector<std::string>{});
    for (const auto& [rel, data] : c.expected_files) {
      EXPECT_EQ(test::read_all(folder / rel), data) << rel;
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "libpdfium.so"));
  }
}

}  // namespace
}  // namespace vt

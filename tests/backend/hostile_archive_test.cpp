// Hostile archives installed through the installer's own path from a download server on
// 127.0.0.1: nothing outside the component's folder is written, moved or created (the whole
// parent of the runtime folder is listed before and after), and no link left leads outside.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>

#include "backend/runtime/installer.h"
#include "platform/process.h"
#include "tests/backend/support/archive_builder.h"
#include "tests/backend/support/runtime_listing.h"
#include "tests/support/component_env.h"
#include "tests/support/faults.h"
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
    const fs::path runtime = test::isolate_runtime(env, dir);
    // What an escape would hit: another component's program, and a folder beside the runtime.
    // (An install finds its own component complete when its marker is there, and stops.)
    dir.write(c.component == Component::node ? "runtime/ffmpeg/ffmpeg" : "runtime/node/bin/node",
              "GOOD", true);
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
    // Only the component's lock file is new beside its folder.
    auto expected = before;
    expected["runtime/" + test::install_lock_name(c.component)] = "file ";
    EXPECT_EQ(listing(dir.path(), folder), expected);
    EXPECT_EQ(escaping_links(folder), std::vector<std::string>{});
    for (const auto& [rel, data] : c.expected_files) {
      EXPECT_EQ(test::read_all(folder / rel), data) << rel;
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "libpdfium.so"));
  }
}

// ---- Trees too deep for paths, descriptors or memory ------------------------------------------

// Whether `target`, read from a folder `depth` levels below the root by its names alone, stays
// within the root.
bool lexically_inside(int depth, const std::string& target) {
  for (size_t start = 0; start <= target.size() && depth >= 0;) {
    const size_t end = std::min(target.find('/', start), target.size());
    const std::string_view part = std::string_view(target).substr(start, end - start);
    if (part == "..") {
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return depth >= 0;
}

// The links below the folder open at `dir` (walked through descriptors, so that paths longer
// than the system's limit are read as well) that lead outside the folder `root`: resolved by the
// system from where they stand when their target exists, else by their names.
void links_leading_out(int dir, const struct stat& root, const std::string& rel, int depth,
                       std::vector<std::string>& out) {
  // Unpacking refuses anything deeper than 256 levels.
  if (depth > 256) {
    ADD_FAILURE() << "a tree deeper than 256 levels: " << rel.substr(0, 80) << "…";
    return;
  }
  DIR* listing = ::fdopendir(::dup(dir));
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    ASSERT_EQ(::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << rel << name;
    if (S_ISDIR(st.st_mode)) folders.push_back(name);
    if (!S_ISLNK(st.st_mode)) continue;
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    ASSERT_GT(n, 0);
    target.resize(static_cast<size_t>(n));
    bool inside = target.front() != '/';
    const int lands = ::openat(dir, name.c_str(), O_PATH | O_CLOEXEC);
    if (lands >= 0) {
      // Up from where it lands until the root or the top of the file system.
      inside = false;
      int at = lands;
      for (int up = 0; up < 100000; ++up) {
        struct stat here {};
        ::fstat(at, &here);
        if (here.st_dev == root.st_dev && here.st_ino == root.st_ino) {
          inside = true;
          break;
        }
        const int parent = ::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat above {};
        if (parent < 0 || ::fstat(parent, &above) != 0 ||
            (above.st_dev == here.st_dev && above.st_ino == here.st_ino)) {
          if (parent >= 0) ::close(parent);
          break;
        }
        ::close(at);
        at = parent;
      }
      ::close(at);
    } else if (inside) {
      inside = lexically_inside(depth, target);
    }
    if (!inside) out.push_back(rel + name + " -> " + target);
  }
  ::closedir(listing);
  for (const std::string& name : folders) {
    const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(child, 0) << rel << name;
    links_leading_out(child, root, rel + name + "/", depth + 1, out);
    ::close(child);
  }
}

std::vector<std::string> links_leading_out(const fs::path& root) {
  std::vector<std::string> out;
  const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return out;
  struct stat st {};
  ::fstat(dir, &st);
  links_leading_out(dir, st, "", 0, out);
  ::close(dir);
  return out;
}

// `count` folders named `name` one inside the other, with "/" after each.
std::string chain(int count, const std::string& name) {
  std::string out;
  for (int i = 0; i < count; ++i) out += name + "/";
  return out;
}

// Forty links that lead inside while "b" is missing (b/b/../.. is the top), then "b" as a link to
// its own folder, which turns all forty toward the user's folder beside the runtime folder.
std::vector<ArchiveEntry> links_turned_outward() {
  std::vector<ArchiveEntry> out;
  for (int i = 0; i < 40; ++i) {
    out.push_back(symlink_entry("top/a" + std::to_string(i), "b/b/../../victim"));
  }
  out.push_back(symlink_entry("top/b", "."));
  return out;
}

// The user's folder beside the runtime folder that outward links lead to: a program of the
// component's name where an install might look for its marker, and a file beside it.
void plant_victim(test::TempDir& dir) {
  dir.write("victim/bin/ffmpeg", "USER", true);
  dir.write("victim/keep", "K");
  dir.mkdir("runtime");
}

// After an install: beside `folder`, only the component's lock file is new; no link in it leads
// out; the user's program is as it was.
void expect_victim_untouched(const test::TempDir& dir, const fs::path& folder,
                             std::map<std::string, std::string> before, Component component) {
  before["runtime/" + test::install_lock_name(component)] = "file ";
  EXPECT_EQ(listing(dir.path(), folder), before);
  EXPECT_EQ(links_leading_out(folder), std::vector<std::string>{});
  EXPECT_EQ(test::read_all(dir / "victim/bin/ffmpeg"), "USER");
}

struct DeepCase {
  const char* what;
  Component component;
  test::LibFormat format;
  // The entries, given the length of the path of the folder they are unpacked into.
  std::function<std::vector<ArchiveEntry>(size_t unpacked_at)> entries;
  rlim_t descriptors;  // soft limit of open descriptors during the install
  std::string error;   // empty: the install succeeds
};

// Each case is installed in a child whose descriptor soft limit is lowered as in a desktop
// session (or lower), with a guard that kills it after 30 seconds: the install ends with its
// error or success in bounded time, the user's folder beside the runtime folder (holding an
// "ffmpeg" for a marker search to find) is untouched, no link left leads outside, and an install
// of a sound archive afterwards succeeds.
TEST(HostileArchive, DeepTreesAndLongPathsEndTheInstallInBoundedTimeTouchingNothingOutside) {
  const std::string too_deep = "archive nested deeper than 256 levels";
  const std::vector<DeepCase> cases = {
      {"links turned outward, then a file 3,000 folders deep", Component::ffmpeg,
       test::LibFormat::tar_xz,
       [](size_t) {
         auto entries = links_turned_outward();
         entries.push_back(file_entry("top/" + chain(3000, "d") + "f", "deep"));
         return entries;
       },
       1024, too_deep},
      {"links turned outward, a file 250 folders deep, fewer free descriptors than levels",
       Component::ffmpeg, test::LibFormat::tar_xz,
       [](size_t) {
         auto entries = links_turned_outward();
         entries.push_back(file_entry("top/" + chain(250, "d") + "f", "deep"));
         return entries;
       },
       200, "ffmpeg not found anywhere in extracted archive"},
      {"links turned outward beside the marker and a file 250 folders deep", Component::ffmpeg,
       test::LibFormat::tar_xz,
       [](size_t) {
         auto entries = links_turned_outward();
         entries.push_back(file_entry("top/" + chain(250, "d") + "f", "deep"));
         entries.push_back(file_entry("top/bin/ffmpeg", "F", 0755));
         return entries;
       },
       1024, ""},
      {"a link whose own path is longer than 4,096 bytes, some 420 folders down", Component::ffmpeg,
       test::LibFormat::tar_xz,
       [](size_t unpacked_at) {
         // Folders of 8-byte names up to some 200 bytes short of the path limit, then the link.
         const int levels = static_cast<int>((4095 - unpacked_at - 200) / 9);
         const size_t name = 4100 - (unpacked_at + 9 * static_cast<size_t>(levels));
         return std::vector<ArchiveEntry>{
             file_entry("top/bin/ffmpeg", "F", 0755),
             symlink_entry("top/" + chain(levels, "dddddddd") + std::string(name, 'l'), "../x")};
       },
       1024, too_deep},
      {"a link turned outward at a path longer than 4,096 bytes, within the depth bound",
       Component::ffmpeg, test::LibFormat::tar_xz,
       [](size_t unpacked_at) {
         // The link's folder lies just within the system's path limit, the link itself beyond.
         const int levels = static_cast<int>((4095 - unpacked_at - 1) / 20);
         const std::string bottom = "top/" + chain(levels, std::string(19, 'd'));
         std::string target = "b/..";
         for (int i = 0; i < levels; ++i) target += "/..";
         return std::vector<ArchiveEntry>{
             file_entry("top/bin/ffmpeg", "F", 0755),
             symlink_entry(bottom + std::string(120, 'l'), target + "/victim"),
             symlink_entry(bottom + "b", ".")};
       },
       1024, ""},
      {"a tar.xz with one file 20,000 folders deep", Component::ffmpeg, test::LibFormat::tar_xz,
       [](size_t) {
         return std::vector<ArchiveEntry>{file_entry("top/bin/ffmpeg", "F", 0755),
                                          file_entry("top/" + chain(20000, "d") + "f", "deep")};
       },
       1024, too_deep},
      {"a 7z with one file 20,000 folders deep", Component::whisper, test::LibFormat::seven_zip,
       [](size_t) {
         return std::vector<ArchiveEntry>{
             file_entry("Faster-Whisper-XXL/faster-whisper-xxl", "W", 0755),
             file_entry("Faster-Whisper-XXL/" + chain(20000, "d") + "f", "deep")};
       },
       1024, "7z extraction failed: " + too_deep},
  };
  test::TempDir fixtures;
  test::write_archive(fixtures / "sound-ffmpeg", {file_entry("top/bin/ffmpeg", "F", 0755)},
                      test::LibFormat::tar_xz);
  test::write_archive(fixtures / "sound-whisper",
                      {file_entry("Faster-Whisper-XXL/faster-whisper-xxl", "W", 0755)},
                      test::LibFormat::seven_zip);
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;  // the runtime folder's parent
    test::ScopedEnv env;
    const fs::path runtime = test::isolate_runtime(env, dir);
    plant_victim(dir);

    const std::string variant(backend::component_variant_name(c.component));
    const size_t unpacked_at = (runtime / ("staging-" + variant)).string().size();
    test::write_archive(fixtures / "archive", c.entries(unpacked_at), c.format);
    test::LoopbackServer server;
    server.add("/archive", test::Route{200, test::read_all(fixtures / "archive")});
    env.set("VT_FFMPEG_URL", server.url("/archive"));
    env.set("VT_WHISPER_URL", server.url("/archive"));
    const fs::path folder = runtime / std::string(backend::component_folder(c.component));
    const auto before = listing(dir.path(), folder);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const test::ChildEnd end = test::run_in_child(
        [&]() -> std::string {
          rlimit limit{};
          ::getrlimit(RLIMIT_NOFILE, &limit);
          limit.rlim_cur = c.descriptors;
          ::setrlimit(RLIMIT_NOFILE, &limit);
          Status done = backend::install_component(c.component, [](Component, std::string_view) {});
          return done.ok() ? "installed" : "error: " + done.error().text();
        },
        {.kill_when = [&] { return std::chrono::steady_clock::now() > deadline; }});
    if (!end.exited) {
      ADD_FAILURE() << "the install did not end within 30 seconds";
      continue;
    }
    EXPECT_EQ(end.report, c.error.empty() ? "installed" : "error: " + c.error);

    expect_victim_untouched(dir, folder, before, c.component);
    EXPECT_EQ(fs::exists(backend::component_marker_path(c.component)), c.error.empty());

    // Nothing in the way of the next attempt.
    server.add(
        "/archive",
        test::Route{200, test::read_all(fixtures / ("sound-" + std::string(backend::component_name(
                                                                   c.component))))});
    Status again = backend::install_component(c.component, [](Component, std::string_view) {});
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_TRUE(fs::exists(backend::component_marker_path(c.component)));
    EXPECT_EQ(test::leftovers(runtime), std::vector<std::string>{});
  }
}

// The link check walks the unpacked tree once it is whole. When a folder of it cannot be listed
// (EMFILE injected by strace into that folder's listing, as the descriptor limit gives it), the
// links there are not judged and the install fails: links that "b -> ." turns toward the user's
// folder beside the runtime folder never reach the component, and an install afterwards succeeds.
TEST(HostileArchive, ALinkCheckThatCannotListAFolderFailsTheInstall) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs /usr/bin/strace";
  test::TempDir files;  // the archives and the trace
  test::TempDir dir;    // the runtime folder's parent
  test::ScopedEnv env;
  const fs::path runtime = test::isolate_runtime(env, dir);
  plant_victim(dir);
  // From d, b/b/../../../victim is the component folder's victim while "b" is missing, the user's
  // folder once "b" is a link to d itself.
  std::vector<ArchiveEntry> entries = {file_entry("top/bin/ffmpeg", "F", 0755)};
  for (int i = 0; i < 8; ++i) {
    entries.push_back(symlink_entry("top/d/a" + std::to_string(i), "b/b/../../../victim"));
  }
  entries.push_back(symlink_entry("top/d/b", "."));
  test::write_archive(files / "hostile", entries, test::LibFormat::tar_xz);
  test::write_archive(files / "sound", {file_entry("top/bin/ffmpeg", "F", 0755)},
                      test::LibFormat::tar_xz);
  test::LoopbackServer server;
  server.add("/archive", test::Route{200, test::read_all(files / "hostile")});
  env.set("VT_FFMPEG_URL", server.url("/archive"));
  const fs::path folder = runtime / std::string(backend::component_folder(Component::ffmpeg));
  const auto before = listing(dir.path(), folder);

  // Only the listing of d fails, wherever the walk comes to it.
  const std::string variant(backend::component_variant_name(Component::ffmpeg));
  platform::ProcessSpec spec;
  spec.program = "/usr/bin/strace";
  spec.args = {"-f",
               "-qq",
               "-o",
               (files / "trace").string(),
               "-P",
               (runtime / ("staging-" + variant) / "d").string(),
               "-e",
               "trace=getdents64",
               "-e",
               "inject=getdents64:error=EMFILE:when=1",
               VT_INSTALL_CHILD,
               "ffmpeg"};
  spec.env_changes.emplace_back("ASAN_OPTIONS", test::asan_options_for_traced_child());
  platform::ChildProcess child;
  ASSERT_EQ(platform::spawn_process(spec, child), 0);
  std::string printed;
  std::string error;
  char buffer[4096];
  for (long n; (n = child.stdout_pipe.read(buffer, sizeof buffer)) > 0;) {
    printed.append(buffer, static_cast<size_t>(n));
  }
  for (long n; (n = child.stderr_pipe.read(buffer, sizeof buffer)) > 0;) {
    error.append(buffer, static_cast<size_t>(n));
  }
  platform::ExitStatus status;
  ASSERT_EQ(child.wait(status), 0);
  EXPECT_TRUE(status.exited && status.code == 1) << printed;
  EXPECT_EQ(error,
            "cannot check where the unpacked links lead: Too many open files (os error 24)\n")
      << test::read_all(files / "trace");

  expect_victim_untouched(dir, folder, before, Component::ffmpeg);
  EXPECT_FALSE(fs::exists(backend::component_marker_path(Component::ffmpeg)));

  server.add("/archive", test::Route{200, test::read_all(files / "sound")});
  Status again = backend::install_component(Component::ffmpeg, [](Component, std::string_view) {});
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(test::read_all(backend::component_marker_path(Component::ffmpeg)), "F");
  EXPECT_EQ(test::leftovers(runtime), std::vector<std::string>{});
}

}  // namespace
}  // namespace vt

// Installs cut short, for each archive kind of the Linux download sources: a download that stops
// at half, a damaged entry, and the installer process killed while it extracts. Afterwards the
// component counts as missing, nothing of the attempt is left, and the next install succeeds.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "backend/runtime/installer.h"
#include "platform/process.h"
#include "tests/backend/support/archive_builder.h"
#include "tests/backend/support/npm_registry.h"
#include "tests/backend/support/recording_app.h"
#include "tests/backend/support/runtime_listing.h"
#include "tests/support/component_env.h"
#include "tests/support/faults.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using backend::Component;
using nlohmann::json;
using test::file_entry;
using test::folder_entry;
using test::Route;

// The marker is large and comes first, so a kill when it appears lands in the middle of the
// unpacking; it compresses to little, so the fixtures are quick to make. Gzip unpacks fastest,
// so its marker is the largest.
constexpr size_t kLargeMarker = 4 * 1024 * 1024;
constexpr size_t kLargeGzipMarker = 16 * 1024 * 1024;

// Text over a small alphabet: it compresses, so damage to it upsets the decoder.
std::string digits(size_t size, unsigned seed) {
  std::string out(size, '0');
  unsigned state = seed;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>('0' + (state >> 16) % 10);
  }
  return out;
}

// Gzip-compressed bytes through zlib (`inflate` false: compress).
std::string gzip_pass(const std::string& in, bool inflate) {
  z_stream z{};
  EXPECT_EQ(inflate ? inflateInit2(&z, 16 + MAX_WBITS)
                    : deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buffer[1 << 16];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate ? ::inflate(&z, Z_NO_FLUSH) : ::deflate(&z, Z_FINISH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_out == 0));
  EXPECT_EQ(rc, Z_STREAM_END);
  inflate ? inflateEnd(&z) : deflateEnd(&z);
  return out;
}

// A gzip-compressed tar whose header of the entry `name` no longer matches its checksum. The
// reader does not check the gzip CRC, so damage to a tar.gz shows only in a tar header.
std::string damage_tar_header(const std::string& tgz, const std::string& name) {
  std::string tar = gzip_pass(tgz, true);
  for (size_t at = 0; at + 512 <= tar.size(); at += 512) {
    if (tar.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0) {
      tar[at + 100] ^= 0x01;  // the mode field
      return gzip_pass(tar, false);
    }
  }
  ADD_FAILURE() << "no header for " << name;
  return tgz;
}

struct Kind {
  const char* what;
  Component component;
  const char* url_variable;
  const char* marker_name;  // file name of the install marker
  test::LibFormat format;
  // Entries with `marker` as the marker's contents.
  std::vector<test::ArchiveEntry> (*entries)(const std::string& marker);
};

const Kind kKinds[] = {
    {"tar.xz (ffmpeg)", Component::ffmpeg, "VT_FFMPEG_URL", "ffmpeg", test::LibFormat::tar_xz,
     [](const std::string& marker) {
       return std::vector<test::ArchiveEntry>{
           file_entry("ffmpeg-master-latest-linux64-gpl/bin/ffmpeg", marker, 0755),
           file_entry("ffmpeg-master-latest-linux64-gpl/bin/ffprobe", "P", 0755),
           file_entry("ffmpeg-master-latest-linux64-gpl/doc/readme", digits(20000, 7))};
     }},
    {"7z (whisper)", Component::whisper, "VT_WHISPER_URL", "faster-whisper-xxl",
     test::LibFormat::seven_zip,
     [](const std::string& marker) {
       return std::vector<test::ArchiveEntry>{
           folder_entry("Faster-Whisper-XXL"),
           file_entry("Faster-Whisper-XXL/faster-whisper-xxl", marker, 0755),
           file_entry("Faster-Whisper-XXL/_xxl_data/blob", digits(20000, 8))};
     }},
    {"tar.gz (pdfium)", Component::pdfium, "VT_PDFIUM_URL", "libpdfium.so", test::LibFormat::tar_gz,
     [](const std::string& marker) {
       return std::vector<test::ArchiveEntry>{file_entry("include/fpdfview.h", "H"),
                                              file_entry("lib/libpdfium.so", marker, 0755)};
     }},
};

enum class Fault { cut_at_half, damaged_entry, killed_while_extracting };

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::cut_at_half:
      return "download cut at half";
    case Fault::damaged_entry:
      return "damaged entry";
    case Fault::killed_while_extracting:
      return "killed while extracting";
  }
  return "";
}

std::string archive_bytes(const test::TempDir& dir, const Kind& kind, const std::string& marker,
                          const std::string& name) {
  test::write_archive(dir / name, kind.entries(marker), kind.format);
  return test::read_all(dir / name);
}

bool reported_installed(Component component) {
  auto app = std::make_shared<test::RecordingApp>();
  auto answer = test::call("runtime_status", json::object(), app);
  EXPECT_TRUE(answer && answer->ok);
  if (!answer || !answer->ok) return true;
  for (const json& status : json::parse(answer->text)) {
    if (status["component"] == backend::component_name(component)) return status["installed"];
  }
  ADD_FAILURE() << "no status for " << backend::component_name(component);
  return true;
}

bool holds_file_named(const fs::path& root, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->path().filename() == name && it->is_regular_file(type_ec)) return true;
  }
  return false;
}

// The installer child in a process group of its own (so that npm, started by it, dies with it),
// and what it printed so far.
class InstallProcess {
 public:
  // `wrapper`: a program that runs the installer child, with its arguments before the child's.
  explicit InstallProcess(Component component, std::vector<std::string> wrapper = {})
      : child_(test::start_in_own_group(with_child(std::move(wrapper), component))) {}
  InstallProcess(const InstallProcess&) = delete;
  InstallProcess& operator=(const InstallProcess&) = delete;
  ~InstallProcess() {
    if (!ended_) kill();
  }

  // Reads what it prints until `done` holds for all of it; false when its output ended first or
  // a minute passed.
  bool read_until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(printed_)) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
    }
    return true;
  }
  // Reads to the end of its output and reaps it: its exit status, -1 when a signal ended it.
  int finish() {
    while (read_some(60000)) {
    }
    int raw = 0;
    while (::waitpid(child_.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    ::close(child_.stdout_read);
    ended_ = true;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // SIGKILL for it and every process it started; what they printed before is read to its end.
  void kill() {
    test::GroupChild group = child_;
    group.stdout_read = -1;
    test::kill_group(group);
    while (read_some(1000)) {
    }
    ::close(child_.stdout_read);
    ended_ = true;
  }
  const std::string& printed() const { return printed_; }

 private:
  // False at the end of the output or after `wait_ms` without any.
  bool read_some(int wait_ms) {
    pollfd ready{child_.stdout_read, POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) <= 0) return wait_ms < 1000;
    char buffer[4096];
    const ssize_t n = ::read(child_.stdout_read, buffer, sizeof buffer);
    if (n <= 0) return false;
    printed_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  static std::vector<std::string> with_child(std::vector<std::string> argv, Component component) {
    argv.push_back(VT_INSTALL_CHILD);
    argv.emplace_back(backend::component_name(component));
    return argv;
  }

  test::GroupChild child_;
  std::string printed_;
  bool ended_ = false;
};

// Starts the installer under strace, which delays each of its writes by 50 ms, and kills it and
// strace (SIGKILL) once "Extracting…" was reported and the marker has begun to be written. The
// marker's 64 KB writes then take seconds, so the kill lands in the middle of the unpacking
// however long this process waits for a core. Returns what the installer printed.
std::string install_and_kill(const Kind& kind, const fs::path& runtime) {
  test::ScopedEnv env;
  env.set("ASAN_OPTIONS", test::asan_options_for_traced_child());
  InstallProcess install(kind.component, {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                          "trace=write", "-e", "inject=write:delay_enter=50000"});
  EXPECT_TRUE(install.read_until([](const std::string& printed) {
    return printed.find("Extracting\u2026\n") != std::string::npos;
  })) << install.printed();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!holds_file_named(runtime, kind.marker_name) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_TRUE(holds_file_named(runtime, kind.marker_name)) << "the marker was never begun";
  install.kill();
  return install.printed();
}

TEST(InstallFault, CutDamagedOrKilledInstallsLeaveTheComponentMissingAndInstallAgain) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs /usr/bin/strace";
  test::TempDir fixtures;
  int injected = 0;
  for (const Kind& kind : kKinds) {
    const size_t marker_size =
        kind.format == test::LibFormat::tar_gz ? kLargeGzipMarker : kLargeMarker;
    const std::string good = archive_bytes(fixtures, kind, std::string(marker_size, 'M'), "good");
    // The damage lies in the middle of the marker's compressed bytes, or in its tar header.
    std::string damaged = archive_bytes(fixtures, kind, digits(256 * 1024, 3), "damaged");
    if (kind.format == test::LibFormat::tar_gz) {
      damaged = damage_tar_header(damaged, "lib/libpdfium.so");
    } else {
      for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 64; ++i) damaged[i] ^= 0x5a;
    }

    for (Fault fault : {Fault::cut_at_half, Fault::damaged_entry, Fault::killed_while_extracting}) {
      SCOPED_TRACE(std::string(kind.what) + ", " + fault_name(fault));
      test::TempDir dir;
      test::ScopedEnv env;
      const fs::path runtime = test::isolate_runtime(env, dir);
      test::LoopbackServer server;
      env.set(kind.url_variable, server.url("/archive"));
      const fs::path marker = backend::component_marker_path(kind.component);

      ++injected;
      switch (fault) {
        case Fault::cut_at_half:
        case Fault::damaged_entry: {
          // No declared length: the cut download itself looks complete.
          server.add("/archive", fault == Fault::cut_at_half
                                     ? Route{200, good.substr(0, good.size() / 2), false}
                                     : Route{200, damaged});
          std::vector<std::string> messages;
          Status done = backend::install_component(
              kind.component, [&](Component, std::string_view m) { messages.emplace_back(m); });
          ASSERT_FALSE(done.ok());
          EXPECT_EQ(messages.back(), "Extracting\u2026");
          EXPECT_EQ(test::leftovers(runtime), std::vector<std::string>{});  // download and staging
          break;
        }
        case Fault::killed_while_extracting: {
          server.add("/archive", Route{200, good});
          const std::string printed = install_and_kill(kind, runtime);
          EXPECT_EQ(printed.find("Installed."), std::string::npos) << printed;
          break;
        }
      }
      EXPECT_FALSE(fs::exists(marker));
      EXPECT_FALSE(reported_installed(kind.component));

      server.add("/archive", Route{200, good});
      std::vector<std::string> messages;
      Status again = backend::install_component(
          kind.component, [&](Component, std::string_view m) { messages.emplace_back(m); });
      ASSERT_TRUE(again.ok()) << again.error().text();
      EXPECT_EQ(messages.back(), "Installed.");
      EXPECT_TRUE(reported_installed(kind.component));
      EXPECT_EQ(fs::file_size(marker), marker_size);
      EXPECT_EQ(test::leftovers(runtime), std::vector<std::string>{});
      EXPECT_EQ(server.hits("/archive"), 2);
    }
  }
  EXPECT_EQ(injected, 9);
}

bool percent_reached(const std::string& printed, int percent) {
  for (size_t at = printed.find("Downloading\u2026 "); at != std::string::npos;
       at = printed.find("Downloading\u2026 ", at + 1)) {
    const size_t number = at + std::string("Downloading\u2026 ").size();
    if (printed.find('%', number) != std::string::npos &&
        std::atoi(printed.c_str() + number) >= percent) {
      return true;
    }
  }
  return false;
}

// Bytes that do not compress, so an archive of them downloads for a while.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

// npm and the process that started it killed together while the renderer's dependency is still
// arriving: the renderer counts as missing, and the next install makes it whole.
TEST(InstallFault, RendererKilledWithNpmPartWayIsMissingAndTheNextInstallMakesItWhole) {
  if (!backend::which_on_path("npm")) GTEST_SKIP() << "needs npm and Node on the PATH";
  test::TempDir dir;
  test::ScopedEnv env;
  const fs::path runtime = dir / "runtime";
  env.set("VT_RUNTIME_DIR", runtime.string());
  test::unset_component_overrides(env);
  // The other components are taken as present; npm and Node come from the system's PATH.
  const fs::path other = dir.write("present", "x");
  test::set_overrides_except(env, other, {Component::hyperframes});
  // npm asks only the stand-in registry, through a cache of its own.
  test::LoopbackServer registry;
  env.set("npm_config_registry", registry.url("/"));
  env.set("npm_config_cache", (dir / "npm-cache").string());
  for (const char* name : {"npm_config_audit", "npm_config_fund", "npm_config_update_notifier"}) {
    env.set(name, "false");
  }
  test::NpmPackage part{"vt-slow-part", "1.0.0", {}, {}, 512 * 1024};
  for (int i = 0; i < 8; ++i) {
    part.files.push_back(file_entry("part" + std::to_string(i) + ".bin",
                                    noise(256 * 1024, static_cast<unsigned>(i))));
  }
  const test::NpmPackage renderer{
      "hyperframes", "1.0.0", {{part.name, part.version}}, {file_entry("index.js", "")}, 0};
  test::serve_npm_package(registry, renderer, dir.path());
  test::serve_npm_package(registry, part, dir.path());

  // Somewhere in the runtime folder npm has unpacked the renderer's own package and begun the
  // dependency, which takes four seconds to arrive.
  const auto renderer_there_part_partial = [&] {
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(runtime, ec)) {
      const fs::path modules = folder.path() / "node_modules";
      if (fs::exists(modules / "hyperframes/package.json", ec) &&
          fs::exists(modules / part.name, ec)) {
        return true;
      }
    }
    return false;
  };
  {
    InstallProcess install(Component::hyperframes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!renderer_there_part_partial() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(renderer_there_part_partial()) << "npm never began the dependency";
    install.kill();
    EXPECT_EQ(install.printed().find("Installed."), std::string::npos) << install.printed();
  }
  EXPECT_FALSE(reported_installed(Component::hyperframes));
  EXPECT_FALSE(fs::exists(backend::component_marker_path(Component::hyperframes)));

  part.bytes_per_second = 0;
  test::serve_npm_package(registry, part, dir.path());
  std::vector<std::string> messages;
  Status again = backend::install_component(
      Component::hyperframes, [&](Component, std::string_view m) { messages.emplace_back(m); });
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Installing the renderer (npm)\u2026", "Installed."}));
  EXPECT_TRUE(reported_installed(Component::hyperframes));
  for (const test::ArchiveEntry& file : part.files) {
    EXPECT_EQ(test::read_all(runtime / "hyperframes/node_modules" / part.name / file.name),
              file.data)
        << file.name;
  }
  EXPECT_EQ(test::leftovers(runtime), std::vector<std::string>{});
}

// Two installs of one component at once (two windows, two processes): the second waits for the
// first and then finds the component whole, so it is downloaded once; when the first is killed
// while the second waits, the second installs it.
TEST(InstallFault, TwoProcessesInstallingOneComponentDownloadItOnce) {
  enum class Second { with_the_first, mid_download, while_extracting, after_the_first_is_killed };
  struct Case {
    const char* what;
    Second second;
  };
  const Case cases[] = {
      {"started with the first", Second::with_the_first},
      {"started while the first downloads", Second::mid_download},
      {"started while the first extracts", Second::while_extracting},
      {"waiting when the first is killed mid-download", Second::after_the_first_is_killed},
  };
  test::TempDir fixtures;
  const std::string program = noise(1536 * 1024, 11);
  test::write_archive(fixtures / "ffmpeg.tar.xz",
                      {file_entry("ffmpeg-master/bin/ffmpeg", program, 0755),
                       file_entry("ffmpeg-master/bin/ffprobe", "P", 0755)},
                      test::LibFormat::tar_xz);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::ScopedEnv env;
    const fs::path runtime = test::isolate_runtime(env, dir);
    test::LoopbackServer server;
    test::Route slow{200, test::read_all(fixtures / "ffmpeg.tar.xz")};
    slow.bytes_per_second = 3 * 1024 * 1024;  // half a second
    server.add("/archive", slow);
    env.set("VT_FFMPEG_URL", server.url("/archive"));

    InstallProcess first(Component::ffmpeg);
    switch (c.second) {
      case Second::with_the_first:
        break;
      case Second::mid_download:
      case Second::after_the_first_is_killed:
        ASSERT_TRUE(first.read_until([](const std::string& p) { return percent_reached(p, 20); }));
        break;
      case Second::while_extracting:
        ASSERT_TRUE(first.read_until([](const std::string& p) {
          return p.find("Extracting\u2026\n") != std::string::npos;
        }));
        break;
    }
    InstallProcess second(Component::ffmpeg);
    int first_status = 0;
    if (c.second == Second::after_the_first_is_killed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the second waits
      EXPECT_EQ(second.printed(), "");
      first.kill();
      first_status = -1;
    } else {
      first_status = first.finish();
      EXPECT_EQ(first_status, 0) << first.printed();
    }
    EXPECT_EQ(second.finish(), 0) << second.printed();

    const bool killed = c.second == Second::after_the_first_is_killed;
    EXPECT_EQ(server.hits("/archive"), killed ? 2 : 1);
    // One of them downloaded; the other reported the component it found installed.
    const std::string found = "Installed.\n";
    if (killed) {
      EXPECT_TRUE(second.printed().starts_with("Downloading\u2026\n")) << second.printed();
    } else {
      EXPECT_TRUE(first.printed() == found || second.printed() == found)
          << first.printed() << "\n---\n"
          << second.printed();
    }
    EXPECT_TRUE(second.printed().ends_with(found)) << second.printed();
    EXPECT_EQ(test::read_all(backend::component_marker_path(Component::ffmpeg)), program);
    EXPECT_TRUE(reported_installed(Component::ffmpeg));
    EXPECT_EQ(test::leftovers(runtime), std::vector<std::string>{});
  }
}

// ---- What reaches the disk before the marker ----------------------------------------------

// A successful fsync or rename of a traced process.
struct DiskCall {
  bool rename = false;
  std::string path;  // the file synced, or the rename's old name
  std::string to;    // the rename's new name
};

// The successful fsync, fdatasync and rename calls of an strace log written with -f -y, in order
// (a call split by another thread's is joined again).
std::vector<DiskCall> read_trace(const fs::path& log) {
  std::vector<DiskCall> calls;
  std::map<std::string, std::string> pending;  // by process id
  std::istringstream lines(test::read_all(log));
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string pid = line.substr(0, space);
    std::string call = line.substr(line.find_first_not_of(' ', space));
    if (const size_t cut = call.find(" <unfinished ...>"); cut != std::string::npos) {
      pending[pid] = call.substr(0, cut);
      continue;
    }
    if (call.starts_with("<... ")) {
      call = pending[pid] + call.substr(call.find("resumed>") + 8);
    }
    if (!call.ends_with("= 0")) continue;
    if (call.starts_with("fsync(") || call.starts_with("fdatasync(")) {
      const size_t open = call.find('<');
      const size_t close = call.rfind(">)");
      if (open != std::string::npos && close != std::string::npos) {
        calls.push_back({false, call.substr(open + 1, close - open - 1), ""});
      }
    } else if (call.starts_with("rename")) {
      std::vector<std::string> quoted;
      for (size_t at = call.find('"'); at != std::string::npos && quoted.size() < 2;
           at = call.find('"', at + 1)) {
        const size_t end = call.find('"', at + 1);
        quoted.push_back(call.substr(at + 1, end - at - 1));
        at = end;
      }
      if (quoted.size() == 2) calls.push_back({true, quoted[0], quoted[1]});
    }
  }
  return calls;
}

// Where `path`, as named by the call at `index`, lies after the renames that follow it.
std::string carried(const std::vector<DiskCall>& calls, size_t index, std::string path) {
  for (size_t i = index + 1; i < calls.size(); ++i) {
    const DiskCall& c = calls[i];
    if (!c.rename) continue;
    if (path == c.path) {
      path = c.to;
    } else if (path.starts_with(c.path + "/")) {
      path = c.to + path.substr(c.path.size());
    }
  }
  return path;
}

// An install under strace: every file and folder of the component reaches the disk before the
// rename that makes the marker appear (a folder after the last move into it), and the folder of
// the marker's new name and the runtime folder after it. So a power cut never leaves a marker
// vouching for files that were lost.
TEST(InstallFault, WhatTheMarkerVouchesForReachesTheDiskBeforeTheMarker) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs /usr/bin/strace";
  struct Case {
    const char* what;
    Component component;
    std::vector<std::string> left_before;  // files an earlier attempt left, not checked
  };
  const std::vector<Case> cases = {
      {"download into a new folder", Component::ffmpeg, {}},
      {"download merged into what an earlier attempt left",
       Component::ffmpeg,
       {"ffmpeg/old.txt", "ffmpeg/doc/old.txt"}},
      {"renderer by npm", Component::hyperframes, {}},
  };
  test::TempDir fixtures;
  test::write_archive(fixtures / "ffmpeg.tar.xz",
                      {file_entry("ffmpeg-master/bin/ffmpeg", "F", 0755),
                       file_entry("ffmpeg-master/bin/ffprobe", "P", 0755),
                       file_entry("ffmpeg-master/doc/readme", "R")},
                      test::LibFormat::tar_xz);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::ScopedEnv env;
    test::unset_component_overrides(env);
    const fs::path runtime = dir / "runtime";
    env.set("VT_RUNTIME_DIR", runtime.string());
    // A stand-in npm that installs a package with a file and a link.
    dir.write("bin/npm",
              "#!/bin/sh\nm=\"$4/node_modules\"\n/bin/mkdir -p \"$m/hyperframes\" \"$m/.bin\" &&"
              " echo '{}' > \"$m/hyperframes/package.json\" && echo x > \"$m/hyperframes/x.js\""
              " && /bin/ln -s ../hyperframes/x.js \"$m/.bin/x\"\n",
              true);
    env.set("PATH", (dir / "bin").string());
    for (const std::string& rel : c.left_before) dir.write("runtime/" + rel, "old");
    test::LoopbackServer server;
    server.add("/archive", test::Route{200, test::read_all(fixtures / "ffmpeg.tar.xz")});
    env.set("VT_FFMPEG_URL", server.url("/archive"));

    const fs::path log = dir / "trace";
    platform::ProcessSpec spec;
    spec.program = "/usr/bin/strace";
    spec.args = {"-f",
                 "-qq",
                 "-y",
                 "-s",
                 "65535",
                 "-o",
                 log.string(),
                 "-e",
                 "trace=fsync,fdatasync,rename,renameat,renameat2",
                 VT_INSTALL_CHILD,
                 std::string(backend::component_name(c.component))};
    spec.env_changes.emplace_back("ASAN_OPTIONS", test::asan_options_for_traced_child());
    platform::ChildProcess child;
    ASSERT_EQ(platform::spawn_process(spec, child), 0);
    std::string printed;
    char buffer[4096];
    for (long n; (n = child.stdout_pipe.read(buffer, sizeof buffer)) > 0;) {
      printed.append(buffer, static_cast<size_t>(n));
    }
    platform::ExitStatus status;
    ASSERT_EQ(child.wait(status), 0);
    ASSERT_TRUE(status.exited && status.code == 0) << printed << test::read_all(log);
    const fs::path marker = backend::component_marker_path(c.component);
    ASSERT_TRUE(fs::exists(marker));

    const std::vector<DiskCall> calls = read_trace(log);
    const fs::path folder = runtime / std::string(backend::component_folder(c.component));
    // The rename that made the marker appear: to the marker or to a folder holding it.
    std::optional<size_t> shown;
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::string m = marker.string();
      if (calls[i].rename && (m == calls[i].to || m.starts_with(calls[i].to + "/"))) shown = i;
    }
    ASSERT_TRUE(shown) << "no rename made the marker appear";
    const auto synced_between = [&](const std::string& path, size_t after, size_t before) {
      for (size_t i = after; i < before && i < calls.size(); ++i) {
        if (!calls[i].rename && carried(calls, i, calls[i].path) == path) return true;
      }
      return false;
    };
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = it->path().lexically_relative(runtime).string();
      const bool left =
          std::find(c.left_before.begin(), c.left_before.end(), rel) != c.left_before.end();
      if (it->is_symlink() || left) continue;
      if (it->is_regular_file()) {
        EXPECT_TRUE(synced_between(it->path().string(), 0, *shown)) << rel;
        continue;
      }
      // A folder: after the last move into it that came before the marker's.
      size_t last_move = 0;
      for (size_t i = 0; i < *shown; ++i) {
        if (calls[i].rename &&
            fs::path(carried(calls, i, calls[i].to)).parent_path() == it->path()) {
          last_move = i;
        }
      }
      EXPECT_TRUE(synced_between(it->path().string(), last_move, *shown)) << rel << "/";
    }
    EXPECT_TRUE(synced_between(folder.string(), 0, *shown)) << "the component folder";
    const std::string shown_in = fs::path(calls[*shown].to).parent_path().string();
    EXPECT_TRUE(synced_between(shown_in, *shown + 1, calls.size())) << shown_in;
    EXPECT_TRUE(synced_between(runtime.string(), *shown + 1, calls.size())) << "runtime folder";
  }
}

}  // namespace
}  // namespace vt

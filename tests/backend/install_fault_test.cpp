// Installs cut short, for each archive kind of the Linux download sources: a download that stops
// at half, a damaged entry, and the installer process killed while it extracts. Afterwards the
// component counts as missing, nothing of the attempt is left, and the next install succeeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "backend/runtime/installer.h"
#include "platform/process.h"
#include "tests/backend/support/archive_builder.h"
#include "tests/backend/support/recording_app.h"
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

constexpr const char* kToolVariables[] = {"FFMPEG",  "FFPROBE",   "VT_WHISPER",
                                          "VT_NODE", "VT_PDFIUM", "VT_HYPERFRAMES_DIR"};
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

// Names in the runtime folder other than the component folders.
std::vector<std::string> leftovers(const fs::path& runtime) {
  std::vector<std::string> out;
  if (!fs::exists(runtime)) return out;
  for (const auto& entry : fs::directory_iterator(runtime)) {
    const std::string name = entry.path().filename().string();
    bool component = false;
    for (Component c : backend::kAllComponents) component |= name == backend::component_folder(c);
    if (!component) out.push_back(name);
  }
  return out;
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

// Starts the installer in a process of its own and kills it (SIGKILL) once "Extracting…" was
// reported and the marker has begun to be written. Returns the messages it printed.
std::string install_and_kill(const Kind& kind, const fs::path& runtime) {
  platform::ProcessSpec spec;
  spec.program = VT_INSTALL_CHILD;
  spec.args = {std::string(backend::component_name(kind.component))};
  platform::ChildProcess child;
  EXPECT_EQ(platform::spawn_process(spec, child), 0);
  std::string out;
  char buffer[256];
  while (out.find("Extracting\u2026\n") == std::string::npos) {
    const long n = child.stdout_pipe.read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(out.find("Extracting\u2026\n"), std::string::npos) << out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!holds_file_named(runtime, kind.marker_name) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(static_cast<pid_t>(child.id()), SIGKILL);
  platform::ExitStatus status;
  EXPECT_EQ(child.wait(status), 0);
  EXPECT_FALSE(status.exited) << "the install ended before the kill";
  EXPECT_EQ(status.signal, SIGKILL);
  for (long n; (n = child.stdout_pipe.read(buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

TEST(InstallFault, CutDamagedOrKilledInstallsLeaveTheComponentMissingAndInstallAgain) {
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
      for (const char* name : kToolVariables) env.unset(name);
      const fs::path runtime = dir / "runtime";
      env.set("VT_RUNTIME_DIR", runtime.string());
      env.set("PATH", dir.mkdir("empty-bin").string());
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
          EXPECT_EQ(leftovers(runtime), std::vector<std::string>{});  // download and staging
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
      EXPECT_EQ(leftovers(runtime), std::vector<std::string>{});
      EXPECT_EQ(server.hits("/archive"), 2);
    }
  }
  EXPECT_EQ(injected, 9);
}

}  // namespace
}  // namespace vt

// Downloads and the installer against a download server on 127.0.0.1 serving test-built archives.
#include "backend/runtime/installer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "backend/runtime/download.h"
#include "pipeline/core/digest.h"
#include "tests/backend/support/archive_builder.h"
#include "tests/backend/support/recording_app.h"
#include "tests/backend/support/runtime_listing.h"
#include "tests/support/component_env.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::file_entry;
using test::folder_entry;
using test::LoopbackServer;
using test::Route;
using test::symlink_entry;

// Bytes that compress badly, so archives stay large enough for several reads.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

// Stand-in for Node: run as the interpreter of npm-cli.js, it "installs" the renderer.
constexpr const char* kFakeNode = R"(#!/bin/sh
if [ "$2" != install ] || [ "$3" != hyperframes@latest ] || [ "$4" != --prefix ]; then
  echo "unexpected arguments: $*" >&2; exit 2
fi
/bin/mkdir -p "$5/node_modules/hyperframes" || exit 3
printf '{"name":"hyperframes"}' > "$5/node_modules/hyperframes/package.json"
echo "npm warn deprecated something" >&2
)";

// The download server with the four component archives, and a runtime folder that is empty.
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::unset_component_overrides(env_);
    env_.set("VT_RUNTIME_DIR", runtime().string());
    // PATH is pointed at a new, empty folder so no tool from the host machine is found; this is
    // also why the fake Node script calls /bin/mkdir by its full path.
    env_.set("PATH", dir_.mkdir("empty-bin").string());

    // Each archive keeps the top-level folder its real counterpart has; the first test expects
    // ffmpeg's bin/ files to land directly in runtime/ffmpeg while doc/ keeps its place.
    test::write_archive(
        dir_ / "ffmpeg.tar.xz",
        {file_entry("ffmpeg-master-latest-linux64-gpl/bin/ffmpeg", "#!/bin/sh\n", 0755),
         file_entry("ffmpeg-master-latest-linux64-gpl/bin/ffprobe", "#!/bin/sh\n", 0755),
         file_entry("ffmpeg-master-latest-linux64-gpl/doc/blob", noise(1500000, 1))},
        test::LibFormat::tar_xz);
    test::write_archive(dir_ / "whisper.7z",
                        {folder_entry("Faster-Whisper-XXL"),
                         // stored without execute bits, as a 7z made without Unix attributes
                         file_entry("Faster-Whisper-XXL/faster-whisper-xxl", "#!/bin/sh\n", 0644),
                         file_entry("Faster-Whisper-XXL/_xxl_data/blob", noise(300000, 2))},
                        test::LibFormat::seven_zip);
    // The npm symlink is there so the first test can check that links survive unpacking; the fake
    // node binary is what later runs the renderer's npm install.
    test::write_archive(
        dir_ / "node.tar.xz",
        {file_entry("node-v22.14.0-linux-x64/bin/node", kFakeNode, 0755),
         symlink_entry("node-v22.14.0-linux-x64/bin/npm", "../lib/node_modules/npm/bin/npm-cli.js"),
         file_entry("node-v22.14.0-linux-x64/lib/node_modules/npm/bin/npm-cli.js",
                    "#!/usr/bin/env node\n", 0755),
         file_entry("node-v22.14.0-linux-x64/share/blob", noise(900000, 3))},
        test::LibFormat::tar_xz);
    // Unlike the others, this archive has no top folder, and the library sits under lib/, yet the
    // install is expected to end with pdfium/libpdfium.so.
    test::write_archive(
        dir_ / "pdfium.tgz",
        {file_entry("include/fpdfview.h", "h"),
         file_entry("lib/libpdfium.so", noise(700000, 4), 0755), file_entry("LICENSE", "l")},
        test::LibFormat::tar_gz);

    // The 302 sends the client to /files/ffmpeg.tar.xz, so the install must follow a redirect; the
    // first test checks that each path is hit exactly once.
    server_.add("/dl/ffmpeg", Route{302, "", true, "/files/ffmpeg.tar.xz"});
    server_.add("/files/ffmpeg.tar.xz", Route{200, test::read_all(dir_ / "ffmpeg.tar.xz")});
    // The third Route field set to false serves the body without a declared length, which is why
    // whisper reports no percentages in the expected steps.
    server_.add("/dl/whisper.7z", Route{200, test::read_all(dir_ / "whisper.7z"), false});
    server_.add("/dl/node.tar.xz", Route{200, test::read_all(dir_ / "node.tar.xz")});
    server_.add("/dl/pdfium.tgz", Route{200, test::read_all(dir_ / "pdfium.tgz")});
    // These variables replace the component's default download URL, as the DownloadSource test
    // shows for Node, so every download goes to the loopback server.
    env_.set("VT_FFMPEG_URL", server_.url("/dl/ffmpeg"));
    env_.set("VT_WHISPER_URL", server_.url("/dl/whisper.7z"));
    env_.set("VT_NODE_URL", server_.url("/dl/node.tar.xz"));
    env_.set("VT_PDFIUM_URL", server_.url("/dl/pdfium.tgz"));
  }

  // Not created here; only its path is handed to the installer through VT_RUNTIME_DIR.
  fs::path runtime() const { return dir_ / "runtime"; }

  // The runtime events as "component: message", percentages folded into one "N%" line after
  // checking that they rise to 100.
  std::vector<std::string> steps(test::RecordingApp& app) {
    std::vector<std::string> out;
    uint64_t last_percent = 0;
    for (const std::string& payload : app.payloads("runtime://progress")) {
      const json event = json::parse(payload);
      const std::string line =
          event["component"].get<std::string>() + ": " + event["message"].get<std::string>();
      const std::string message = event["message"];
      if (message.size() > 1 && message.back() == '%') {
        // The percentage is the text after the last space; for "57%" rfind finds no space, npos +
        // 1 wraps to 0, the whole "57%" is taken, and stoull stops at the '%' to give 57.
        const uint64_t percent = std::stoull(message.substr(message.rfind(' ') + 1));
        const std::string folded = event["component"].get<std::string>() + ": N%";
        // A run of percentages for one component collapses to one "N%" line, and last_percent is
        // reset only when a new run starts, so each run must not fall.
        if (out.empty() || out.back() != folded) {
          last_percent = 0;
          out.push_back(folded);
        }
        EXPECT_GE(percent, last_percent) << line;
        last_percent = percent;
        continue;
      }
      // The check that a run ended at 100 happens only when a non-percentage event follows it; a
      // run that ends the event list is not checked.
      if (!out.empty() && out.back().ends_with(": N%")) {
        EXPECT_EQ(last_percent, 100u) << out.back();
      }
      out.push_back(line);
    }
    return out;
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  LoopbackServer server_;
};

TEST_F(InstallerTest, InstallsAllFiveIntoAnEmptyRuntimeFolder) {
  auto app = std::make_shared<test::RecordingApp>();
  // The command is called by name with empty arguments; on success the answer carries the value
  // null.
  auto answer = test::call("install_runtime", json::object(), app);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, backend::Answer::value("null"));

  // Components are installed in a fixed order, ffmpeg, whisper, node, pdfium, then the renderer,
  // each reporting its own steps.
  EXPECT_EQ(steps(*app),
            (std::vector<std::string>{
                "ffmpeg: Downloading\u2026", "ffmpeg: N%", "ffmpeg: Extracting\u2026",
                "ffmpeg: Installed.",
                // no declared length: no percentage
                "whisper: Downloading\u2026", "whisper: Extracting\u2026", "whisper: Installed.",
                "node: Downloading\u2026", "node: N%", "node: Extracting\u2026", "node: Installed.",
                "pdfium: Downloading\u2026", "pdfium: N%", "pdfium: Extracting\u2026",
                "pdfium: Installed.", "hyperframes: Installing the renderer (npm)\u2026",
                "hyperframes: Installed."}));

  auto status = test::call("runtime_status", json::object(), app);
  ASSERT_TRUE(status && status->ok);
  const json statuses = json::parse(status->text);
  // runtime_status lists the five components in the same order as the install, and each detail is
  // the path of the file that proves the component is there.
  ASSERT_EQ(statuses.size(), 5u);
  const std::vector<std::string> markers = {"ffmpeg/ffmpeg", "whisper/faster-whisper-xxl",
                                            "node/bin/node", "pdfium/libpdfium.so",
                                            "hyperframes/node_modules/hyperframes/package.json"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(statuses[i]["installed"], true) << statuses[i].dump();
    EXPECT_EQ(statuses[i]["detail"], (runtime() / markers[i]).string());
  }

  EXPECT_TRUE(fs::exists(runtime() / "ffmpeg/ffprobe"));
  EXPECT_TRUE(fs::exists(runtime() / "ffmpeg/doc/blob"));
  EXPECT_TRUE(fs::exists(runtime() / "whisper/_xxl_data/blob"));
  // The whisper binary was stored with mode 0644, so the execute bit seen here must have been
  // added by the installer.
  EXPECT_NE(
      fs::status(runtime() / "whisper/faster-whisper-xxl").permissions() & fs::perms::owner_exec,
      fs::perms::none);
  // Neither a staging folder nor a temporary "download-" file may remain once the install has
  // finished.
  EXPECT_FALSE(fs::exists(runtime() / "whisper/_staging"));
  EXPECT_TRUE(fs::is_symlink(runtime() / "node/bin/npm"));
  EXPECT_EQ(test::read_all(runtime() / "pdfium/libpdfium.so"), noise(700000, 4));
  EXPECT_EQ(fs::directory_iterator(runtime() / "pdfium") != fs::directory_iterator(), true);
  for (const auto& entry : fs::directory_iterator(runtime())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("download-")) << entry.path();
  }
  EXPECT_EQ(server_.hits("/dl/ffmpeg"), 1);
  EXPECT_EQ(server_.hits("/files/ffmpeg.tar.xz"), 1);

  // Everything present now: a second installation answers at once and sends nothing.
  auto again = std::make_shared<test::RecordingApp>();
  // A second run finds every component present, returns null and records no event at all.
  EXPECT_EQ(test::call("install_runtime", json::object(), again), backend::Answer::value("null"));
  EXPECT_TRUE(again->events().empty());
}

TEST_F(InstallerTest, FailingSecondComponentKeepsTheFirstAndTriesNoMore) {
  // Replacing the route makes the second component fail while the first still succeeds.
  server_.add("/dl/whisper.7z", Route{404, "gone"});
  auto app = std::make_shared<test::RecordingApp>();
  auto answer = test::call("install_runtime", json::object(), app);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, backend::Answer::error("HTTP status client error (404) for url (" +
                                            server_.url("/dl/whisper.7z") + ")"));
  EXPECT_TRUE(fs::exists(runtime() / "ffmpeg/ffmpeg"));
  // A 404 is detected before a file is written, matching the Download table below where error
  // statuses create no file.
  EXPECT_FALSE(fs::exists(runtime() / "download-Whisper.tmp"));  // the 404 came first
  EXPECT_FALSE(fs::exists(runtime() / "node"));
  // Zero hits on the later components show the installer stops at the first failure instead of
  // going on.
  EXPECT_EQ(server_.hits("/dl/node.tar.xz"), 0);
  EXPECT_EQ(server_.hits("/dl/pdfium.tgz"), 0);
  const auto all = steps(*app);
  ASSERT_GE(all.size(), 2u);
  // The last two steps show the run stopped right after whisper began downloading.
  EXPECT_EQ(all[all.size() - 2], "ffmpeg: Installed.");
  EXPECT_EQ(all.back(), "whisper: Downloading\u2026");
}

// A configured digest is checked before the archive is unpacked; the check ignores case.
TEST_F(InstallerTest, DownloadDigestIsCheckedBeforeUnpacking) {
  // The digest of the exact archive being served, so the first two cases match it.
  auto digest = sha256_file_hex(dir_ / "pdfium.tgz");
  ASSERT_TRUE(digest) << digest.error().text();
  const struct {
    std::string configured;
    bool installs;
  } cases[] = {
      {*digest, true},
      {[&] {
         std::string upper = *digest;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }(),
       true},
      {std::string(64, '0'), false},
  };
  for (const auto& c : cases) {
    // Each case starts without a runtime folder, so the file check below reflects only that case.
    fs::remove_all(runtime());
    env_.set("VT_PDFIUM_SHA256", c.configured);
    std::vector<std::string> messages;
    // install_component installs one component directly; its callback gets each progress message,
    // which lets the test see how far it got.
    Status done = backend::install_component(
        backend::Component::pdfium,
        [&](backend::Component, std::string_view m) { messages.emplace_back(m); });
    EXPECT_EQ(done.ok(), c.installs) << c.configured;
    EXPECT_EQ(fs::exists(runtime() / "pdfium/libpdfium.so"), c.installs);
    if (!c.installs) {
      // The error quotes the configured value as given and the computed digest in lower case.
      EXPECT_EQ(done.error().text(), "checksum mismatch for download-Pdfium.tmp: expected " +
                                         c.configured + ", got " + *digest);
      // On a mismatch the last message must not be "Extracting…", proving the check happens before
      // unpacking.
      EXPECT_NE(messages.back(), "Extracting\u2026");
    }
  }
}

// A failed unpack leaves no marker, no download and no staging folder behind.
TEST_F(InstallerTest, UnpackFailureRemovesTheDownloadAndLeavesNoMarker) {
  test::write_archive(dir_ / "empty.tgz", {file_entry("README", "no library")},
                      test::LibFormat::tar_gz);
  // The served archive unpacks fine but holds no libpdfium.so, so the failure comes only after
  // extraction.
  server_.add("/dl/pdfium.tgz", Route{200, test::read_all(dir_ / "empty.tgz")});
  std::vector<std::string> messages;
  Status done = backend::install_component(
      backend::Component::pdfium,
      [&](backend::Component, std::string_view m) { messages.emplace_back(m); });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), "libpdfium.so not found in archive");
  EXPECT_FALSE(fs::exists(runtime() / "download-Pdfium.tmp"));
  EXPECT_FALSE(fs::exists(runtime() / "pdfium"));
  // Only the component's lock file, kept there for the next install.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(runtime()), fs::directory_iterator()),
            std::vector<fs::path>{runtime() / test::install_lock_name(backend::Component::pdfium)});
  // Here the last message is "Extracting…", showing the failure came during unpacking rather than
  // during the download.
  EXPECT_EQ(messages.back(), "Extracting\u2026");
}

TEST_F(InstallerTest, MarkerNotFoundAfterUnpacking) {
  test::write_archive(dir_ / "bad-node.tar.xz",
                      {file_entry("node-v22/lib/x.js", "x"), file_entry("node-v22/README", "r")},
                      test::LibFormat::tar_xz);
  server_.add("/dl/node.tar.xz", Route{200, test::read_all(dir_ / "bad-node.tar.xz")});
  // The archive has a top folder but no bin/node anywhere inside it, so the search for the marker
  // fails.
  Status done = backend::install_component(backend::Component::node,
                                           [](backend::Component, std::string_view) {});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().text(), "bin/node not found anywhere in extracted archive");
}

// The renderer's install when Node is not in the runtime folder: npm from the PATH or none.
TEST_F(InstallerTest, RendererInstallOutcomes) {
  struct Case {
    const char* what;
    // When set, it is written to PATH as "npm"; an empty body marks the case where the file exists
    // but cannot run.
    std::optional<std::string> npm_on_path;  // script body of a PATH "npm"
    std::string error;                       // empty: success
  };
  const std::vector<Case> cases = {
      {"no npm anywhere", std::nullopt,
       "Node found but npm is not on PATH \u2014 install Node runtime first"},
      {"npm fails", "#!/bin/sh\necho 'npm error E404' >&2\necho out\nexit 3\n",
       "npm install hyperframes failed:\nnpm error E404\n"},
      {"npm succeeds without the package", "#!/bin/sh\necho 'npm warn x' >&2\n",
       "hyperframes install incomplete"},
      {"npm warns and succeeds",
       "#!/bin/sh\n/bin/mkdir -p \"$4/node_modules/hyperframes\" && echo '{}' > "
       "\"$4/node_modules/hyperframes/package.json\"\necho 'npm warn EBADENGINE' >&2\n",
       ""},
      {"npm cannot be started", "", "failed to run npm: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own runtime folder and environment, which override the fixture's until
    // the case ends.
    test::TempDir sandbox;
    test::ScopedEnv env;
    env.set("VT_RUNTIME_DIR", (sandbox / "runtime").string());
    env.set("PATH", (sandbox / "bin").string());
    // Everything else is available through its variable, so only the renderer is installed.
    const fs::path other = sandbox.write("tool", "x");
    // Every other component is pointed at an existing file, so install_runtime skips them and,
    // with no Node in the runtime folder, has to look for npm on PATH.
    test::set_overrides_except(env, other, {backend::Component::hyperframes});
    sandbox.mkdir("bin");
    if (c.npm_on_path) {
      // The script is made executable only when it has a body; the empty one is forced to 0644 so
      // starting it fails.
      const fs::path npm = sandbox.write("bin/npm", *c.npm_on_path, !c.npm_on_path->empty());
      if (c.npm_on_path->empty()) fs::permissions(npm, fs::perms(0644));
    }
    auto app = std::make_shared<test::RecordingApp>();
    auto answer = test::call("install_runtime", json::object(), app);
    ASSERT_TRUE(answer.has_value());
    if (c.error.empty()) {
      EXPECT_EQ(*answer, backend::Answer::value("null"));
    } else {
      EXPECT_FALSE(answer->ok);
      // Only the start of the text is compared, since failures such as a failed start add system
      // detail after the fixed part.
      EXPECT_TRUE(answer->text.starts_with(c.error)) << answer->text;
    }
  }
}

TEST(Download, StatusLengthAndRedirectTable) {
  LoopbackServer server;
  // A little over 2 MiB of random bytes, so the body arrives in several reads and produces several
  // percentages.
  const std::string body = noise(2 * 1024 * 1024 + 17, 9);
  server.add("/len", Route{200, body});
  server.add("/nolen", Route{200, body, false});
  // An empty body with a declared length of zero still makes a file but reports no percentages.
  server.add("/zero", Route{200, ""});
  server.add("/moved", Route{301, "", true, "/len"});
  server.add("/missing", Route{404, "nope"});
  server.add("/broken", Route{503, ""});
  struct Case {
    const char* path;
    std::string error;  // empty: success
    bool percents;
    bool file_made;
    const std::string* content;
  };
  const std::string empty;
  const std::vector<Case> cases = {
      {"/len", "", true, true, &body},
      {"/nolen", "", false, true, &body},
      {"/zero", "", false, true, &empty},
      {"/moved", "", true, true, &body},
      {"/missing", "HTTP status client error (404) for url (" + server.url("/missing") + ")", false,
       false, nullptr},
      {"/broken", "HTTP status server error (503) for url (" + server.url("/broken") + ")", false,
       false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::TempDir dir;
    std::vector<uint64_t> percents;
    // The callback receives the percentage done, and only when the response declares a length.
    Status done = backend::download_to_file(server.url(c.path), dir / "file",
                                            [&](uint64_t p) { percents.push_back(p); });
    if (c.error.empty()) {
      ASSERT_TRUE(done.ok()) << done.error().text();
    } else {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().text(), c.error);
    }
    // A file is created only for successful downloads; failing statuses and transport errors leave
    // none.
    EXPECT_EQ(fs::exists(dir / "file"), c.file_made);
    if (c.content) {
      EXPECT_EQ(test::read_all(dir / "file"), *c.content);
    }
    EXPECT_EQ(!percents.empty(), c.percents);
    if (!percents.empty()) {
      // Whenever percentages are reported, they never fall and always end at 100.
      EXPECT_EQ(percents.back(), 100u);
      EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    }
  }
}

TEST(Download, TransportFailureNamesTheUrl) {
  int port = 0;
  {
    LoopbackServer closed;  // its port is free again once it is gone
    port = std::stoi(closed.url("").substr(std::string("http://127.0.0.1:").size()));
  }
  test::TempDir dir;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  Status done = backend::download_to_file(url, dir / "file", [](uint64_t) {});
  ASSERT_FALSE(done.ok());
  // Nothing listens on the freed port, so the request fails before any status arrives, and the
  // error names the URL.
  EXPECT_EQ(done.error().message(), "error sending request for url (" + url + ")");
  EXPECT_FALSE(fs::exists(dir / "file"));
}

TEST(DownloadSource, DefaultsAndOverrides) {
  test::ScopedEnv env;
  // With the variable removed, the built-in Node URL and archive kind are used.
  env.unset("VT_NODE_URL");
  auto node = backend::download_source(backend::Component::node);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->url, "https://nodejs.org/dist/v22.14.0/node-v22.14.0-linux-x64.tar.xz");
  EXPECT_EQ(node->kind, platform::ArchiveKind::tar_xz);
  env.set("VT_NODE_URL", "http://127.0.0.1:1/n.tar.xz");
  EXPECT_EQ(backend::download_source(backend::Component::node)->url, "http://127.0.0.1:1/n.tar.xz");
  EXPECT_EQ(backend::download_source(backend::Component::whisper)->kind,
            platform::ArchiveKind::seven_zip);
  EXPECT_EQ(backend::download_source(backend::Component::pdfium)->kind,
            platform::ArchiveKind::tar_gz_library);
  // The renderer has no download source, since it is installed through npm rather than from an
  // archive.
  EXPECT_FALSE(backend::download_source(backend::Component::hyperframes));
}

}  // namespace
}  // namespace vt

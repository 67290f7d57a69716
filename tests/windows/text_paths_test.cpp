// Paths that reach the program as UTF-8 text (the environment, a job's arguments from the front
// end, records), with names outside ASCII. A std::filesystem::path made from a std::string
// would read the bytes in the ANSI code page on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "backend/jobs/job_config.h"
#include "backend/records/pipeline_args.h"
#include "pipeline/core/fs.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/records/records.h"
#include "pipeline/tools/tools.h"
#include "pipeline/transcribe/transcribe.h"
#include "platform/platform.h"
#include "tests/support/component_env.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::path_from_text;
using platform::path_to_text;

// Latin, Cyrillic, CJK and a name outside the Basic Multilingual Plane (a surrogate pair).
const std::wstring kNames[] = {L"caf\u00e9", L"\u041b\u0435\u043a\u0446\u0438\u044f",
                               L"\u8b1b\u7fa9", L"\U0001F600"};

void touch(const fs::path& file, const std::string& bytes = "MZ") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(TextPaths, RuntimeFolderAndToolVariablesNamedByTheEnvironment) {
  for (const std::wstring& name : kNames) {
    SCOPED_TRACE(path_to_text(name));
    test::TempDir dir;
    const fs::path base = dir.path() / name;
    const fs::path rt = base / L"rt";
    test::ScopedEnv env;
    test::unset_component_overrides(env);
    env.set("PATH", path_to_text(base / L"bin"));
    env.set("VT_RUNTIME_DIR", path_to_text(rt));
    EXPECT_EQ(runtime_dir(), rt);
    for (const char* rel :
         {"ffmpeg/ffmpeg.exe", "ffmpeg/ffprobe.exe", "whisper/faster-whisper-xxl.exe"}) {
      touch(rt / rel);
    }
    touch(base / L"bin" / L"node.exe");
    auto tools = resolve_tools();
    ASSERT_TRUE(tools.ok()) << tools.error().text();
    EXPECT_EQ(tools->ffmpeg, rt / "ffmpeg/ffmpeg.exe");
    EXPECT_EQ(tools->node, base / L"bin" / L"node.exe");
    EXPECT_EQ(tools->pdfium_dir, rt / "pdfium");

    // A tool's variable naming a file that exists, a folder's variable, and one naming nothing.
    const fs::path own = base / (name + L" \u00e9\u041b") / L"ffmpeg.exe";
    touch(own);
    env.set("FFMPEG", path_to_text(own));
    env.set("VT_HYPERFRAMES_DIR", path_to_text(base / (L"hf " + name)));
    tools = resolve_tools();
    ASSERT_TRUE(tools.ok()) << tools.error().text();
    EXPECT_EQ(tools->ffmpeg, own);
    EXPECT_EQ(tools->hyperframes_dir, base / (L"hf " + name));
    env.set("FFPROBE", path_to_text(base / L"none.exe"));
    tools = resolve_tools();
    ASSERT_FALSE(tools.ok());
    EXPECT_EQ(tools.error().text(),
              "FFPROBE is set but does not exist: " + path_to_text(base / L"none.exe"));
  }
}

// The arguments of run_pipeline as the front end sends them, read, turned into the job's
// configuration and project folder, and a record written there and read back.
TEST(TextPaths, ProjectFolderVideoAndRecordsOfAJobsArguments) {
  for (const std::wstring& name : kNames) {
    SCOPED_TRACE(path_to_text(name));
    test::TempDir dir;
    const fs::path project = dir.path() / L"Vantorel" / (name + L"-m5k2x");
    const fs::path video = dir.path() / name / (name + L".mp4");
    const fs::path pdf = dir.path() / name / (name + L" slides.pdf");
    touch(video);
    touch(pdf);
    const nlohmann::json call = {{"args",
                                  {{"video", path_to_text(video)},
                                   {"pdf", path_to_text(pdf)},
                                   {"project_dir", path_to_text(project)},
                                   {"language", "auto"},
                                   {"whisper_model", "large-v3"}}}};
    auto args = backend::read_pipeline_args(nlohmann::json::parse(call.dump())["args"]);
    ASSERT_TRUE(args.ok()) << args.error().text();
    const JobConfig job = backend::build_job_config(*args, "0.1.0");
    EXPECT_EQ(job.video, video);
    EXPECT_EQ(job.pdf, pdf);
    EXPECT_TRUE(fs::is_regular_file(job.video));
    EXPECT_TRUE(fs::is_regular_file(job.pdf));
    const fs::path folder = backend::job_project_dir(*args);
    EXPECT_EQ(folder, project);

    Mapping mapping;
    mapping.video_duration = 60;
    mapping.slides = {{1, "work/slides/slide-001.png", "title", std::nullopt}};
    mapping.text.header = path_to_text(name);
    ASSERT_TRUE(create_dir_all(mapping_json_path(folder).parent_path()).ok());
    const Status written = write_file(mapping_json_path(folder), mapping_to_json(mapping));
    ASSERT_TRUE(written.ok()) << written.error().text();
    EXPECT_TRUE(fs::is_regular_file(project / L"work" / L"mapping.json"));
    auto text = read_text_file(mapping_json_path(backend::job_project_dir(*args)));
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(read_mapping(*text).value(), mapping);
    // The answer's mapping_json, as text.
    EXPECT_EQ(path_to_text(mapping_json_path(folder)), args->project_dir + "\\work\\mapping.json");
  }
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The recording's and the folder's paths reach the program as it was given them, and its file,
// named after the recording, is read (not a newer JSON file beside it).
TEST(TextPaths, TranscriptionOfARecordingInAFolderOutsideAscii) {
  for (const std::wstring& name : kNames) {
    SCOPED_TRACE(path_to_text(name));
    test::TempDir dir;
    const fs::path recording = dir.path() / name / (name + L".mp4");
    const fs::path out = dir.path() / (name + L"-p") / L"work" / L"transcript";
    touch(recording);
    touch(out / L"earlier.json", R"({"segments":[{"start":0,"end":1,"text":"earlier"}]})");
    fs::last_write_time(out / L"earlier.json",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    test::ScopedEnv env;
    env.set("VT_FAKE_WHISPER_LOG", path_to_text(dir.path() / L"runs.log"));
    env.unset("VT_FAKE_WHISPER_MODE");
    Tools tools;
    tools.whisper = path_from_text(VT_FAKE_WHISPER);
    const WhisperOptions options{"small", "auto"};
    auto segments = transcribe_audio(tools, recording, out, options, [](std::string_view) {});
    ASSERT_TRUE(segments.ok()) << segments.error().text();
    ASSERT_FALSE(segments->empty());
    EXPECT_EQ(segments->front().text, " Hello and welcome.");
    EXPECT_TRUE(fs::is_regular_file(out / (name + L".json")));

    std::string expected = "[";
    for (const std::string& arg : whisper_args(recording, out, options, std::nullopt)) {
      expected += (expected.size() > 1 ? ", " : "") + quoted(arg);
    }
    EXPECT_EQ(test::read_all(dir.path() / L"runs.log"), expected + "]\n");
    EXPECT_EQ(
        whisper_args(recording, out, options, std::nullopt).front(),
        path_to_text(dir.path()) + "\\" + path_to_text(name) + "\\" + path_to_text(name) + ".mp4");
  }
}

}  // namespace
}  // namespace vt

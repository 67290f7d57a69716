// A full-run setting: tools from the environment (the whisper stand-in, ffmpeg, the runtime's
// PDFium, Node and renderer), a synthetic lecture, a PDF deck and a progress log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "pipeline/records/project_paths.h"
#include "pipeline/stages/pipeline_run.h"
#include "tests/render/fixtures/lecture.h"
#include "tests/standins/pdf_writer.h"
#include "tests/support/progress_log.h"
#include "tests/support/test_env.h"

namespace vt::test {

namespace fs = std::filesystem;

inline fs::path run_test_runtime() {
  const char* value = std::getenv("VT_TEST_RUNTIME");
  return value != nullptr && *value != '\0' ? fs::path(value) : fs::path(".runtime");
}

inline fs::path standins_dir() {
  // Not taken from __FILE__: a compiler cache may hand the compiler relative source paths.
  return fs::path(VT_STANDINS_DIR);
}

// A renderer folder laid out as its npm install lays it out, with the renderer stand-in
// (tests/standins/fake_hyperframes.mjs) as its entry: a real video of the composition's length.
inline fs::path renderer_stand_in(const fs::path& dir) {
  fs::create_directories(dir / "node_modules" / ".bin");
  fs::create_symlink(standins_dir() / "fake_hyperframes.mjs",
                     dir / "node_modules" / ".bin" / "hyperframes");
  return dir;
}

class PipelineRunSetting {
 public:
  explicit PipelineRunSetting(const Lecture& lecture) : lecture_(lecture) {
    const fs::path runtime = run_test_runtime();
    env.set("FFMPEG", ffmpeg_path().string());
    env.set("FFPROBE", ffprobe_path().string());
    env.set("VT_WHISPER", (standins_dir() / "fake_whisper.py").string());
    env.set("VT_FAKE_WHISPER_LOG", (root / "whisper-runs.log").string());
    env.unset("VT_FAKE_WHISPER_MODE");
    env.set("VT_NODE", (runtime / "node" / "bin" / "node").string());
    env.set("VT_HYPERFRAMES_DIR", (runtime / "hyperframes").string());
    env.set("VT_PDFIUM", (runtime / "pdfium").string());
    env.set("VT_RUNTIME_DIR", (root / "runtime").string());

    test::PdfSpec deck;
    const double colours[][3] = {
        {0.1, 0.2, 0.4}, {0.95, 0.94, 0.9}, {0.9, 0.95, 0.95}, {0.95, 0.9, 0.95}};
    for (const auto& c : colours) {
      deck.pages.push_back(test::coloured_page(960, 540, c[0], c[1], c[2]));
    }
    test::write_pdf(root / "deck.pdf", deck);

    job.video = lecture.video;
    job.pdf = root / "deck.pdf";
    job.layout = default_layout();
    job.whisper_options = {"small", "en"};
    job.text.header = "PHY 101 Job header";
    job.text.presenter = "Dr Job";
  }

  Result<RunOutput> run() { return pipeline_run(project(), job, log.callback()); }
  fs::path project() const { return root / "projects" / "talk-1"; }
  fs::path work() const { return project() / "work"; }
  size_t whisper_runs() const {
    std::ifstream in(root / "whisper-runs.log");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  TempDir root;
  ScopedEnv env;
  JobConfig job;
  ProgressLog log;

 private:
  Lecture lecture_;
};

// Tests of full runs that share one short lecture per suite, each with a fresh setting `s_`;
// skipped when the runtime has no PDFium.
class FullRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lecture_root_ = new TempDir();
    LectureOptions options;
    options.sentences = 2;
    auto lecture = make_lecture(lecture_root_->path(), options);
    ASSERT_TRUE(lecture) << lecture.error().text();
    lecture_ = new Lecture(*lecture);
  }
  static void TearDownTestSuite() {
    delete lecture_;
    delete lecture_root_;
  }
  void SetUp() override {
    if (!fs::exists(run_test_runtime() / "pdfium" / "libpdfium.so")) {
      GTEST_SKIP() << "no PDFium runtime";
    }
    s_ = std::make_unique<PipelineRunSetting>(*lecture_);
  }

  inline static TempDir* lecture_root_ = nullptr;
  inline static Lecture* lecture_ = nullptr;
  std::unique_ptr<PipelineRunSetting> s_;
};

}  // namespace vt::test

// Re-renders a synthetic lecture on the real components and prints, per finishing stage, the
// wall time, the time inside external programs and the share spent outside them.
//
// External programs are timed by wrapper scripts put in place of ffmpeg, ffprobe and Node; each
// appends its start and end time to a log. The wrappers add a few milliseconds per run.
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/stages/finish.h"
#include "tests/render/fixtures/lecture.h"
#include "tests/render/fixtures/project.h"
#include "tests/support/loopback_server.h"

namespace fs = std::filesystem;

namespace {

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Run {
  std::string program;
  double start = 0;
  double end = 0;
};

// A shell script that runs `real` with its arguments and logs "<name> <start> <end>".
fs::path write_wrapper(const fs::path& folder, const std::string& name, const fs::path& real,
                       const fs::path& log) {
  const fs::path script = folder / name;
  std::ofstream(script) << "#!/bin/sh\ns=$(date +%s.%N)\n\"" << real.string()
                        << "\" \"$@\"\nrc=$?\necho \"" << name << " $s $(date +%s.%N)\" >> \""
                        << log.string() << "\"\nexit $rc\n";
  chmod(script.c_str(), 0755);
  return script;
}

std::vector<Run> read_runs(const fs::path& log) {
  std::vector<Run> runs;
  std::ifstream in(log);
  Run run;
  while (in >> run.program >> run.start >> run.end) runs.push_back(run);
  return runs;
}

// Seconds of [from, to) covered by the runs (which never overlap: the stages run them in turn).
double inside(const std::vector<Run>& runs, double from, double to) {
  double total = 0;
  for (const Run& run : runs) {
    const double a = std::max(run.start, from);
    const double b = std::min(run.end, to);
    if (b > a) total += b - a;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t fps = 8;
  int sentences = 18;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fps") == 0) fps = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--sentences") == 0) sentences = std::atoi(argv[i + 1]);
  }
  const char* runtime_env = std::getenv("VT_TEST_RUNTIME");
  const fs::path runtime =
      runtime_env != nullptr && *runtime_env ? runtime_env : VT_DEFAULT_RUNTIME;

  char pattern[] = "/tmp/vt-bench-rerender-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path wrappers = root / "bin";
  fs::create_directories(wrappers);
  const fs::path log = root / "runs.log";

  vt::test::LectureOptions options;
  options.fps = fps;
  options.sentences = sentences;
  auto lecture = vt::test::make_lecture(root / "lecture", options);
  if (!lecture.ok()) {
    std::fprintf(stderr, "lecture: %s\n", lecture.error().text().c_str());
    return 1;
  }
  const fs::path project = root / "project";
  const vt::Mapping mapping = vt::test::test_mapping(lecture->duration);
  if (auto written = vt::test::write_test_project(project, mapping); !written.ok()) {
    std::fprintf(stderr, "project: %s\n", written.error().text().c_str());
    return 1;
  }

  vt::test::LoopbackServer gsap(runtime / "gsap");
  setenv("FFMPEG", write_wrapper(wrappers, "ffmpeg", vt::test::ffmpeg_path(), log).c_str(), 1);
  setenv("FFPROBE", write_wrapper(wrappers, "ffprobe", vt::test::ffprobe_path(), log).c_str(), 1);
  setenv("VT_NODE", write_wrapper(wrappers, "node", runtime / "node" / "bin" / "node", log).c_str(),
         1);
  setenv("VT_WHISPER", "/bin/true", 1);
  setenv("VT_HYPERFRAMES_DIR", (runtime / "hyperframes").c_str(), 1);
  setenv("VT_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("VT_GSAP_URL", gsap.url("/gsap.min.js").c_str(), 1);
  setenv("HYPERFRAMES_BROWSER_PATH", "/usr/bin/chromium-headless-shell", 0);
  setenv("PRODUCER_HEADLESS_SHELL_PATH", "/usr/bin/chromium-headless-shell", 0);

  vt::JobConfig job;
  job.video = lecture->video;
  job.layout = vt::default_layout();
  job.layout.fps = fps;

  std::vector<std::pair<vt::Stage, double>> starts;
  size_t render_lines = 0;
  const double begin = now_seconds();
  auto result =
      vt::rerender_from_mapping(project, job, [&](vt::Stage stage, std::string_view message) {
        if (message == vt::stage_message(stage)) {
          starts.emplace_back(stage, now_seconds());
        } else {
          ++render_lines;
        }
      });
  const double finish = now_seconds();
  if (!result.ok()) {
    std::fprintf(stderr, "re-render: %s\n", result.error().text().c_str());
    return 1;
  }

  const std::vector<Run> runs = read_runs(log);
  std::printf("lecture %.1f s, composition %.1f s at %u fps, %zu renderer lines\n",
              lecture->duration, mapping.intro_seconds + lecture->duration, fps, render_lines);
  std::printf("%-14s %9s %11s %9s %6s\n", "stage", "wall s", "external s", "own s", "runs");
  // Stage windows: from its start to the next stage's start; resolve_tools and reading the
  // records come before the first reported stage and count as "(setup)".
  std::vector<std::pair<std::string, std::pair<double, double>>> windows;
  windows.push_back({"(setup)", {begin, starts.front().second}});
  for (size_t i = 0; i < starts.size(); ++i) {
    const double to = i + 1 < starts.size() ? starts[i + 1].second : finish;
    windows.push_back({std::string(vt::stage_name(starts[i].first)), {starts[i].second, to}});
  }
  double external_total = 0;
  for (const auto& [name, window] : windows) {
    const double wall = window.second - window.first;
    const double external = inside(runs, window.first, window.second);
    size_t count = 0;
    for (const Run& run : runs) count += run.start >= window.first && run.start < window.second;
    external_total += external;
    std::printf("%-14s %9.3f %11.3f %9.3f %6zu\n", name.c_str(), wall, external, wall - external,
                count);
  }
  const double total = finish - begin;
  std::printf("%-14s %9.3f %11.3f %9.3f %6zu\n", "total", total, external_total,
              total - external_total, runs.size());
  std::printf("share outside external programs: %.2f %%\n",
              100.0 * (total - external_total) / total);
  std::printf("verdict: %s\n", vt::verify_report_to_json(result->verify).c_str());

  std::error_code ec;
  if (std::getenv("VT_KEEP_BENCH_FILES") == nullptr) fs::remove_all(root, ec);
  return 0;
}

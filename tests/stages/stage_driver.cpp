// A stage driver in a process of its own, as the job of a second window runs:
//   vt_test_stage_driver rerender PROJECT VIDEO FPS LOG
//   vt_test_stage_driver run PROJECT VIDEO PDF FPS LOG
// The tools come from the environment as in the application. Each progress call is appended to
// LOG at once as "{stage name}\t{message}\n"; the outcome is printed on standard output, "ok" or
// "error: {text}", and the exit code is 0 or 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pipeline/stages/finish.h"
#include "pipeline/stages/pipeline_run.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool rerender = mode == "rerender" && argc == 6;
  if (!rerender && !(mode == "run" && argc == 7)) {
    std::fprintf(stderr,
                 "usage: %s rerender PROJECT VIDEO FPS LOG | run PROJECT VIDEO PDF FPS LOG\n",
                 argv[0]);
    return 2;
  }
  const fs::path project = argv[2];
  vt::JobConfig job;
  job.video = argv[3];
  job.layout = vt::default_layout();
  if (!rerender) {
    job.pdf = argv[4];
    job.whisper_options = {"small", "en"};
  }
  job.layout.fps = static_cast<uint32_t>(std::atoi(argv[rerender ? 4 : 5]));
  std::FILE* log = std::fopen(argv[rerender ? 5 : 6], "a");
  if (log == nullptr) return 2;
  const vt::ProgressCallback progress = [log](vt::Stage stage, std::string_view message) {
    std::fprintf(log, "%s\t%.*s\n", std::string(vt::stage_name(stage)).c_str(),
                 static_cast<int>(message.size()), message.data());
    std::fflush(log);
  };
  const vt::Result<vt::RunOutput> result = rerender
                                               ? vt::rerender_from_mapping(project, job, progress)
                                               : vt::pipeline_run(project, job, progress);
  std::fclose(log);
  if (!result) {
    std::printf("error: %s\n", result.error().text().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

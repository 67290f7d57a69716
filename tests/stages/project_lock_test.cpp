// The project's lock in one process: one holder at a time, and both stage drivers refused while
// another job holds it, before they report or touch anything.
#include "pipeline/stages/project_lock.h"

#include <gtest/gtest.h>

#include "pipeline/records/project_paths.h"
#include "pipeline/stages/finish.h"
#include "pipeline/stages/pipeline_run.h"
#include "tests/stages/finish_fixture.h"
#include "tests/support/component_env.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

TEST(ProjectLock, OneHolderAtATimeAndAnOpenFailureIsTheOsError) {
  test::TempDir root;
  const fs::path project = root.mkdir("project");
  {
    auto first = lock_project(project);
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_TRUE(fs::exists(project_lock_path(project)));
    // A second job of this process is refused as one of another process is.
    auto second = lock_project(project);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text(),
              "another Vantorel window is already making a video in this project folder");
  }
  EXPECT_TRUE(lock_project(project).ok()) << "the lock outlived its holder";

  auto missing = lock_project(root / "no-such-project");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  // A link where the lock file belongs is not followed: nothing appears at its target.
  const fs::path linked = root.mkdir("linked");
  fs::create_symlink(root / "elsewhere.lock", project_lock_path(linked));
  auto through_link = lock_project(linked);
  ASSERT_FALSE(through_link.ok());
  EXPECT_EQ(through_link.error().text(), "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(fs::exists(root / "elsewhere.lock"));
}

TEST(ProjectLock, BothDriversAreRefusedWhileAnotherJobHoldsTheProject) {
  test::TempDir root;
  test::ScopedEnv env;
  test::set_program_overrides(env, "/bin/true");
  env.set("VT_RUNTIME_DIR", (root / "runtime").string());
  const fs::path project = root / "project";
  const Mapping mapping = test::test_mapping(60);
  test::write_project(project, mapping);
  const std::string stored = test::read_all(mapping_json_path(project));

  JobConfig job;
  job.video = root / "lecture.mp4";
  job.pdf = root / "deck.pdf";
  job.layout = default_layout();
  auto held = lock_project(project);
  ASSERT_TRUE(held.ok()) << held.error().text();
  test::ProgressLog log;
  for (const bool full_run : {false, true}) {
    auto result = full_run ? pipeline_run(project, job, log.callback())
                           : rerender_from_mapping(project, job, log.callback());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), kProjectBusyMessage) << full_run;
  }
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(test::read_all(mapping_json_path(project)), stored);
  EXPECT_FALSE(fs::exists(project / "hf"));
}

}  // namespace
}  // namespace vt

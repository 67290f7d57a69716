// A job never writes outside its project folder, nor into a FIFO or a device: a project copied
// from a colleague or unpacked from an archive may hold links. The run is refused before it
// writes anything, the error names the path and why, and nothing outside changes; a link inside
// the project to a regular file there is written through as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>

#include "pipeline/core/fs.h"
#include "pipeline/records/project_paths.h"
#include "pipeline/stages/finish.h"
#include "pipeline/stages/pipeline_run.h"
#include "tests/stages/pipeline_run_fixture.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// A stored mapping of the fixture's four-slide deck.
const char* const kStoredMapping =
    R"({"intro_seconds":2,"opener_end":3,"outro_start":4,"video_duration":1,)"
    R"("slides":[{"index":1,"png":"work/slides/slide-01.png","role":"title","start":null}],)"
    R"("text":{"brand":"Their brand"}})";

// What stands in the user's folder beside the projects, kind and content, to see that it does
// not change.
std::string snapshot(const fs::path& folder) {
  std::string out;
  std::vector<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    struct stat info {};
    ::lstat(entry.c_str(), &info);
    out += entry.string() + " " + std::to_string(info.st_mode) + " ";
    if (S_ISREG(info.st_mode)) out += test::read_all(entry);
    out += "\n";
  }
  return out;
}

class ProjectLinks : public test::FullRunTest {
 protected:
  fs::path mine() const { return s_->root / "mine"; }
  void SetUp() override {
    test::FullRunTest::SetUp();
    if (IsSkipped()) return;
    arrange();
  }
  // A fresh setting: a project with work and hf, and the user's own folder beside it with a
  // mapping of theirs (mode 0600), a slide of theirs, a FIFO and a device node like /dev/null.
  void fresh_setting() {
    s_.reset();  // its environment is restored before the next one is set
    s_ = std::make_unique<test::PipelineRunSetting>(*lecture_);
    arrange();
  }
  void arrange() {
    fs::create_directories(s_->work());
    fs::create_directories(s_->project() / "hf");
    fs::create_directories(mine() / "deck");
    const fs::path theirs = mine() / "their-mapping.json";
    std::ofstream(theirs) << kStoredMapping;
    fs::permissions(theirs, fs::perms(0600));
    std::ofstream(mine() / "deck" / "slide-09.png") << "their own slide";
    ASSERT_EQ(::mkfifo((mine() / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mknod((mine() / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0)
        << "a device node needs root";
  }
  void link(const char* relative, const fs::path& target) const {
    fs::remove_all(s_->project() / relative);
    fs::create_symlink(target, s_->project() / relative);
  }
};

TEST_F(ProjectLinks, ARunIsRefusedBeforeItWritesWhereALinkLeadsOutsideOrToAFifoOrDevice) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* refused;  // the path inside the project
    const char* why;
    bool rerender = false;
  };
  const Case cases[] = {
      {"the mapping links to a user's file",
       [&] { link("work/mapping.json", mine() / "their-mapping.json"); }, "work/mapping.json",
       kLinkLeadsOutside},
      {"the palette links to a FIFO", [&] { link("work/palette.json", mine() / "pipe"); },
       "work/palette.json", kLinkLeadsOutside},
      {"the palette links to a device", [&] { link("work/palette.json", mine() / "null"); },
       "work/palette.json", kLinkLeadsOutside},
      {"the palette is a FIFO in the project",
       [&] { ASSERT_EQ(::mkfifo((s_->work() / "palette.json").c_str(), 0600), 0); },
       "work/palette.json", kNotARegularFile},
      {"work/slides links to a folder of the user's", [&] { link("work/slides", mine() / "deck"); },
       "work/slides", kLinkLeadsOutside},
      {"hf/renders links to a folder of the user's", [&] { link("hf/renders", mine() / "deck"); },
       "hf/renders", kLinkLeadsOutside},
      {"a re-render with hf/renders linked outside",
       [&] {
         std::ofstream(mapping_json_path(s_->project())) << kStoredMapping;
         link("hf/renders", mine() / "deck");
       },
       "hf/renders", kLinkLeadsOutside, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_setting();
    c.arrange();
    const std::string before = snapshot(mine());
    auto result =
        c.rerender ? rerender_from_mapping(s_->project(), s_->job, s_->log.callback()) : s_->run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "will not write " + (s_->project() / c.refused).string() + ": " + c.why);
    EXPECT_TRUE(s_->log.calls.empty());  // refused before the first stage
    EXPECT_EQ(snapshot(mine()), before);
  }
}

// The offline run writes the stored mapping through a link to another record of the project.
TEST_F(ProjectLinks, ALinkInsideTheProjectToARecordIsWrittenThrough) {
  std::ofstream(s_->work() / "mapping-v2.json") << kStoredMapping;
  link("work/mapping.json", "mapping-v2.json");
  link("work/slides", "../deck-images");
  fs::create_directories(s_->project() / "deck-images");
  fs::remove_all(s_->project() / "hf");
  std::ofstream(s_->project() / "hf") << "blocker";  // the finishing stages stop at once
  const std::string before = snapshot(mine());

  auto result = s_->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(s_->log.starts().back().first, Stage::composition) << result.error().text();
  EXPECT_TRUE(fs::is_symlink(mapping_json_path(s_->project())));
  auto stored = read_mapping(test::read_all(s_->work() / "mapping-v2.json"));
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->text, s_->job.text);
  EXPECT_TRUE(fs::exists(s_->project() / "deck-images" / "slide-04.png"));
  EXPECT_EQ(snapshot(mine()), before);
}

}  // namespace
}  // namespace vt

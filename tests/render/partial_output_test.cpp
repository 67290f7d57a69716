// Outputs written under a partial name and put in place only when complete.
#include "pipeline/render/partial_output.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// A set makes the comparisons ignore the order in which the folder is listed.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(PartialName, BelongsToOneOutputAndKeepsItsExtension) {
  struct Case {
    const char* name;
    const char* output;
    bool partial;
  };
  // A partial name is a dot, the output name, a dot, a non-empty token, then ".part" and the
  // output's own extension. Partials of other outputs and names without the leading dot do not
  // match.
  const Case cases[] = {
      {".final.mp4.0123456789abcdef.part.mp4", "final.mp4", true},
      {".final.mp4.x.part.mp4", "final.mp4", true},
      {".final.mp4.part.mp4", "final.mp4", false},  // no token
      {".final.mp4.0123456789abcdef.part.mp4", "base.mp4", false},
      {".th_open.mp4.0123456789abcdef.part.mp4", "th_out.mp4", false},
      {"final.mp4", "final.mp4", false},
      {".final.mp4.0123456789abcdef.tmp", "final.mp4", false},
      {"final.mp4.0123456789abcdef.part.mp4", "final.mp4", false},
      {".notes.0123456789abcdef.part", "notes", true},  // an output without an extension
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_partial_name_of(c.name, c.output), c.partial) << c.name << " of " << c.output;
  }
}

TEST(PartialOutput, TheOutputChangesOnlyWhenTheNewFileIsPublished) {
  test::TempDir root;
  const fs::path output = root.write("renders/final.mp4", "earlier");
  {
    // The partial file sits in the output's folder, so publishing only has to rename it within
    // that folder.
    auto partial = PartialOutput::begin(output);
    ASSERT_TRUE(partial.ok()) << partial.error().text();
    EXPECT_EQ(partial->path().parent_path(), output.parent_path());
    EXPECT_TRUE(is_partial_name_of(partial->path().filename().string(), "final.mp4"));
    EXPECT_EQ(partial->path().extension(), ".mp4");  // ffmpeg tells the format by it
    // written() reports whether the partial file exists yet.
    EXPECT_FALSE(partial->written());
    std::ofstream(partial->path()) << "half";
    EXPECT_TRUE(partial->written());
    EXPECT_EQ(test::read_all(output), "earlier");
  }  // a run that fails: its partial file goes, the output stays
  EXPECT_EQ(names_in(output.parent_path()), std::set<std::string>{"final.mp4"});
  EXPECT_EQ(test::read_all(output), "earlier");

  auto partial = PartialOutput::begin(output);
  ASSERT_TRUE(partial.ok());
  std::ofstream(partial->path()) << "new";
  // Publishing puts the partial file at the output name, and no partial file is left behind.
  const Status published = partial->publish();
  ASSERT_TRUE(published.ok()) << published.error().text();
  EXPECT_EQ(test::read_all(output), "new");
  EXPECT_EQ(names_in(output.parent_path()), std::set<std::string>{"final.mp4"});

  // Publishing what was never written fails and leaves the output as it is.
  auto unwritten = PartialOutput::begin(output);
  ASSERT_TRUE(unwritten.ok());
  const Status failed = unwritten->publish();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), platform::os_error_text(2));  // ENOENT, ERROR_FILE_NOT_FOUND
  EXPECT_EQ(test::read_all(output), "new");
}

// Starting an output removes the leftover partials of that output only. The other files stay,
// including the partial of base.mp4.
TEST(PartialOutput, LeftoversOfKilledRunsGoAndNothingElse) {
  test::TempDir root;
  const fs::path output = root.write("renders/final.mp4", "earlier");
  const std::set<std::string> kept = {"final.mp4", "base.mp4",
                                      ".base.mp4.0123456789abcdef.part.mp4", "notes.txt"};
  for (const std::string& name : kept) root.write("renders/" + name, "x");
  root.write("renders/.final.mp4.0123456789abcdef.part.mp4", "left by a killed run");
  root.write("renders/.final.mp4.fedcba9876543210.part.mp4", "left by another");

  auto partial = PartialOutput::begin(output);
  ASSERT_TRUE(partial.ok()) << partial.error().text();
  EXPECT_EQ(names_in(output.parent_path()), kept);

  // remove_leftover_partials removes the same leftovers on its own.
  root.write("renders/.final.mp4.0123456789abcdef.part.mp4", "left again");
  ASSERT_TRUE(remove_leftover_partials(output).ok());
  EXPECT_EQ(names_in(output.parent_path()), kept);
  // A folder that does not exist has no leftovers.
  EXPECT_TRUE(remove_leftover_partials(root / "none" / "final.mp4").ok());
}

// The output is a symbolic link to a file outside the project. Publishing replaces the link itself
// and leaves the linked file unchanged.
TEST(PartialOutput, ALinkAtTheOutputIsReplacedItselfAndItsTargetKept) {
  test::TempDir root;
  const fs::path target = root.write("elsewhere/video.mp4", "not the project's");
  const fs::path output = root / "renders" / "final.mp4";
  fs::create_directories(output.parent_path());
  fs::create_symlink(target, output);
  auto partial = PartialOutput::begin(output);
  ASSERT_TRUE(partial.ok());
  std::ofstream(partial->path()) << "new";
  ASSERT_TRUE(partial->publish().ok());
  EXPECT_FALSE(fs::is_symlink(output));
  EXPECT_EQ(test::read_all(output), "new");
  EXPECT_EQ(test::read_all(target), "not the project's");
}

}  // namespace
}  // namespace vt

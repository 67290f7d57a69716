/*
 * Tests how the base render finds the hyperframes entry, builds its command line, and runs it. The
 * RendererEntry fixture lays out three candidate entry paths under a temporary root: two under the
 * renderer folder and one under the project's hf folder. Tests create files at those paths to
 * steer find_renderer_entry. FakeRenderer writes a shell script to the second candidate and sets
 * Tools::node to /bin/sh, so render_base runs the script in Node's place with the arguments from
 * render_arguments. The tests then check the forwarded lines, the error texts, and what is left in
 * the renders folder.
 */
#include "pipeline/render/base_render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/records/project_paths.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first so any candidate path can be created in an empty temporary root.
// std::ofstream truncates an existing file, so a second call replaces its text. The empty default
// is enough wherever only existence matters.
void touch(const fs::path& path, const std::string& text = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Members are initialised in declaration order, so root must stay declared first: every path below
// is built from root.path().
class RendererEntry : public ::testing::Test {
 protected:
  test::TempDir root;
  fs::path hyperframes = root.path() / "hyperframes";
  fs::path hf = root.path() / "project" / "hf";
  fs::path candidate1 = hyperframes / "node_modules" / "hyperframes" / "bin" / "hyperframes.js";
  fs::path candidate2 = hyperframes / "node_modules" / ".bin" / "hyperframes";
  fs::path candidate3 = hf / "node_modules" / "hyperframes" / "bin" / "hyperframes.js";
};

// The expected order is the renderer folder's bin/hyperframes.js, then its node_modules/.bin link,
// then the project's own copy.
TEST_F(RendererEntry, CandidatesInOrder) {
  EXPECT_EQ(renderer_entry_candidates(hyperframes, hf),
            (std::vector<fs::path>{candidate1, candidate2, candidate3}));
}

// Each touch adds a candidate that ranks higher than the ones already present, so the result moves
// from candidate3 to candidate2 to candidate1. This shows the search follows the candidate order,
// not the order in which the files were created.
TEST_F(RendererEntry, FirstExistingCandidateWins) {
  EXPECT_EQ(find_renderer_entry(hyperframes, hf), std::nullopt);
  touch(candidate3);
  EXPECT_EQ(find_renderer_entry(hyperframes, hf), candidate3);
  touch(candidate2);
  EXPECT_EQ(find_renderer_entry(hyperframes, hf), candidate2);
  touch(candidate1);
  EXPECT_EQ(find_renderer_entry(hyperframes, hf), candidate1);
}

// A folder at the candidate path is accepted, so the search tests only that something exists under
// that name, not that it is a regular file.
TEST_F(RendererEntry, AFolderOfTheNameCounts) {
  fs::create_directories(candidate2);
  EXPECT_EQ(find_renderer_entry(hyperframes, hf), candidate2);
}

// /bin/sh is never started here because no candidate exists. The error names the renderer folder,
// not the project.
TEST_F(RendererEntry, NoneFoundNamesTheRendererFolder) {
  Tools tools;
  tools.node = "/bin/sh";
  tools.hyperframes_dir = hyperframes;
  const auto result = render_base(tools, hf, 24, [](std::string_view) {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "hyperframes CLI not found \u2014 run first-run setup (expected under " +
                hyperframes.string() + ")");
  // The output folder is made before the search.
  EXPECT_TRUE(fs::is_directory(hf / "renders"));
}

// Argument zero is the entry path itself, because the node executable runs it. The fps is written
// as a plain decimal.
TEST(RenderArguments, TenInOrder) {
  EXPECT_EQ(render_arguments("/rt/hyperframes/node_modules/.bin/hyperframes", 24,
                             "/p/hf/renders/base.mp4"),
            (std::vector<std::string>{"/rt/hyperframes/node_modules/.bin/hyperframes", "render",
                                      "--gpu", "--browser-gpu", "--quality", "high", "--fps", "24",
                                      "--output", "/p/hf/renders/base.mp4"}));
  // The base video always sits at renders/base.mp4 under the hf folder.
  EXPECT_EQ(base_video_path("/p/hf"), fs::path("/p/hf/renders/base.mp4"));
}

// A stand-in renderer: a shell script run by /bin/sh in Node's place.
class FakeRenderer : public RendererEntry {
 protected:
  // Rewrites the script at candidate2 on every call, so repeated runs in one test each use the
  // newest script. The line callback appends every forwarded line to lines.
  Result<fs::path> render(const std::string& script) {
    touch(candidate2, script);
    Tools tools;
    tools.node = "/bin/sh";
    tools.hyperframes_dir = hyperframes;
    return render_base(tools, hf, 24, [this](std::string_view line) { lines.emplace_back(line); });
  }
  std::vector<std::string> lines;
};

// Under sh the entry path is $0, so $1 through $7 hold "render" up to the fps value and $9 holds
// the output path.
TEST_F(FakeRenderer, SuccessReturnsTheOutputAndForwardsLines) {
  // $8 is the fps, $9 the output; the page is found in the working folder.
  const auto result = render(
      "echo \"args $1 $2 $3 $4 $5 $6 $7\"\n"
      "printf 'frame 1\\rframe 2\\r\\n' \n"
      "echo \"in $(pwd)\" >&2\n"
      "echo video > \"$9\"\n");
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(*result, hf / "renders" / "base.mp4");
  EXPECT_TRUE(fs::exists(*result));
  // The lines of one stream keep their order; the standard error line may come at any place.
  const auto at = [&](const std::string& line) {
    // Returns the line's index, or lines.size() when the line is absent. Because the size is
    // asserted to be 4 just below, the "less than 4" checks also prove each line was present.
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  // Four lines arrive: the args line, two frame lines, and the pwd line. The carriage returns in
  // the printf split "frame 1" from "frame 2", and the trailing \r\n adds no empty line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_LT(at("args render --gpu --browser-gpu --quality high --fps 24"), at("frame 1"));
  EXPECT_LT(at("frame 1"), at("frame 2"));
  EXPECT_LT(at("frame 2"), 4);
  // The working folder is the hf folder, compared in canonical form.
  EXPECT_LT(at("in " + fs::canonical(hf).string()), 4);
}

TEST_F(FakeRenderer, TheRendererStartsNothingOfItsOwn) {
  // Update checks, self-installs and usage reports would start detached programs.
  const auto result = render(
      "echo \"$HYPERFRAMES_NO_UPDATE_CHECK $HYPERFRAMES_NO_AUTO_INSTALL "
      "$HYPERFRAMES_NO_TELEMETRY\"\necho video > \"$9\"\n");
  ASSERT_TRUE(result.ok()) << result.error().text();
  // All three variables read 1, and they make up the only output line.
  EXPECT_EQ(lines, (std::vector<std::string>{"1 1 1"}));
}

// With no output at all, the callback is never called.
TEST_F(FakeRenderer, SilentSuccessReportsNothing) {
  const auto result = render("echo video > \"$9\"\n");
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_TRUE(lines.empty());
}

TEST_F(FakeRenderer, FailureCarriesTheLastFortyLines) {
  const auto result =
      render("i=1; while [ $i -le 45 ]; do echo line $i; i=$((i+1)); done\nexit 3\n");
  ASSERT_FALSE(result.ok());
  std::string tail;
  for (int i = 6; i <= 45; ++i)
    tail += (i > 6 ? "\n" : "") + std::string("line ") + std::to_string(i);
  EXPECT_EQ(result.error().text(), "HyperFrames render failed:\n" + tail);
  EXPECT_EQ(lines.size(), 45u);
}

TEST_F(FakeRenderer, SuccessWithoutTheVideoIsAnError) {
  const auto result = render("echo done\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "HyperFrames reported success but base.mp4 is missing");
}

// Each case starts with base.mp4 holding "earlier video". The script prints "none" in every case,
// which shows $9 is a fresh path and not base.mp4 itself. Only the case that completes a new video
// changes base.mp4.
TEST_F(FakeRenderer, AnEarlierBaseVideoStaysWholeUntilANewOneIsComplete) {
  const fs::path base = hf / "renders" / "base.mp4";
  // What the renderer finds at its output path, and what it leaves.
  const std::string check = "if [ -e \"$9\" ]; then echo earlier; else echo none; fi\n";
  struct Case {
    const char* what;
    std::string script;
    std::optional<std::string> error;
    std::string left;  // base.mp4 afterwards
  };
  const Case cases[] = {
      {"success without writing", check + "exit 0\n",
       "HyperFrames reported success but base.mp4 is missing", "earlier video"},
      {"failure without writing", check + "exit 2\n", "HyperFrames render failed:\nnone",
       "earlier video"},
      {"failure after writing half", check + "echo half > \"$9\"\nexit 2\n",
       "HyperFrames render failed:\nnone", "earlier video"},
      {"a new video", check + "echo new > \"$9\"\n", std::nullopt, "new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    touch(base, "earlier video");
    const auto result = render(c.script);
    // The failure texts end in "none" because that is the script's only output line.
    EXPECT_EQ(lines, std::vector<std::string>{"none"});
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().text(), *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().text();
    }
    std::ifstream in(base);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.left);
    // Nothing of the run is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(base.parent_path()), {}), 1);
  }
}

}  // namespace
}  // namespace vt

// Renders a written composition page in headless Chromium at moments of each section and checks
// from the screenshots' pixels what the viewer sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/composition/composition.h"
#include "pipeline/tools/tools.h"
#include "platform/platform.h"
#include "tests/composition/fixtures.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace vt {
namespace {

// Every screenshot must be this size; Frame::load rejects any other.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Rgb {
  int r, g, b;
};

// Colours of the test deck and palette.
constexpr Rgb kTitle{0xff, 0x88, 0x00};
constexpr Rgb kFirstSlide{0x20, 0xa0, 0x40};
constexpr Rgb kSecondSlide{0x20, 0x50, 0xd0};
constexpr Rgb kChrome{0xf4, 0xf2, 0xec};
constexpr Rgb kAccent{0xe0, 0x10, 0x7b};
constexpr Rgb kAccentText{0xb0, 0x2a, 0x5b};

// Formats a colour as CSS hex, e.g. {0xff, 0x88, 0x00} gives "#ff8800"; eight bytes hold the '#',
// six digits and the terminator for channels in 0..255.
std::string hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// A set environment variable wins; otherwise the first PATH directory holding `name`; otherwise
// the bare name is returned.
fs::path program_on_path(const std::string& name, const char* env_name) {
  if (auto set = platform::env_var(env_name)) return *set;
  if (auto path = platform::env_var("PATH")) {
    for (const fs::path& dir : platform::split_path_list(*path)) {
      if (fs::exists(dir / name)) return dir / name;
    }
  }
  return name;
}

fs::path test_runtime() {
  // An empty VT_TEST_RUNTIME counts as unset and falls back to the build-time default.
  if (auto set = platform::env_var("VT_TEST_RUNTIME"); set && !set->empty()) return *set;
  return VT_TEST_RUNTIME_DEFAULT;
}

// A screenshot decoded to 8-bit RGB.
class Frame {
 public:
  static Result<Frame> load(const fs::path& ffmpeg, const fs::path& png) {
    // ffmpeg writes the decoded pixels to a sibling ".rgb" file, which is read into memory and
    // then removed.
    const fs::path raw = fs::path(png).replace_extension(".rgb");
    VT_TRY(run_tool(ffmpeg, {"-v", "error", "-y", "-i", png.string(), "-f", "rawvideo", "-pix_fmt",
                             "rgb24", raw.string()}));
    std::ifstream in(raw, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    fs::remove(raw);
    Frame frame;
    frame.pixels_ = bytes.str();
    // rgb24 takes 3 bytes per pixel, so a 1920x1080 shot is 6,220,800 bytes; any other length
    // means another size or a failed decode.
    if (frame.pixels_.size() != size_t{kWidth} * kHeight * 3) {
      return Error("screenshot " + png.string() + " is not 1920x1080");
    }
    return frame;
  }

  Rgb at(int x, int y) const {
    // Row-major, 3 bytes per pixel: (10, 2) starts at (2 * 1920 + 10) * 3 = 11550; x and y must
    // lie inside the frame.
    const size_t i = (size_t{static_cast<size_t>(y)} * kWidth + x) * 3;
    // Going through unsigned char keeps channel values 128..255 from becoming negative where char
    // is signed.
    return {static_cast<unsigned char>(pixels_[i]), static_cast<unsigned char>(pixels_[i + 1]),
            static_cast<unsigned char>(pixels_[i + 2])};
  }

  // Share of the pixels of a rectangle (step 4) within `tolerance` of a colour on every channel.
  double share_near(Rgb colour, int x0, int y0, int x1, int y1, int tolerance = 24) const {
    size_t hits = 0, all = 0;
    // Sampling every fourth pixel each way, a full frame checks 480 * 270 = 129,600 pixels.
    for (int y = y0; y < y1; y += 4) {
      for (int x = x0; x < x1; x += 4) {
        ++all;
        if (near(at(x, y), colour, tolerance)) ++hits;
      }
    }
    // An empty rectangle yields 0 rather than a division by zero.
    return all == 0 ? 0 : static_cast<double>(hits) / static_cast<double>(all);
  }

  // Pixels of a rectangle whose channels are all at least `level`.
  size_t count_bright(int x0, int y0, int x1, int y1, int level = 235) const {
    size_t hits = 0;
    // Every pixel is visited here, so the result is an absolute count that grows with text area.
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb c = at(x, y);
        if (c.r >= level && c.g >= level && c.b >= level) ++hits;
      }
    }
    return hits;
  }

  static bool near(Rgb a, Rgb b, int tolerance) {
    // Each channel must be within tolerance on its own; a pixel close on two channels but not the
    // third does not match.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
  }

 private:
  std::string pixels_;
};

std::string describe(Rgb c) {
  return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

class CompositionInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ffmpeg_ = program_on_path("ffmpeg", "FFMPEG");
    // Node and the GSAP script come from the test runtime folder; their absence stops the test
    // with a hint to the setup script.
    node_ = test_runtime() / "node" / "bin" / "node";
    gsap_ = test_runtime() / "gsap" / "gsap.min.js";
    ASSERT_TRUE(fs::exists(node_)) << node_ << " (scripts/setup-runtime.sh lays it out)";
    ASSERT_TRUE(fs::exists(gsap_)) << gsap_ << " (scripts/setup-runtime.sh lays it out)";
    ASSERT_TRUE(fs::exists(kBrowser)) << kBrowser;
    shots_ = fs::path(VT_TEST_ARTIFACTS) / "composition";
    fs::create_directories(shots_);
  }

  void make_png(const fs::path& png, Rgb colour) {
    // The lavfi colour source takes the colour without '#', so "#ff8800" becomes "0xff8800"; one
    // 1920x1080 frame fills a whole slide.
    const std::string source = "color=c=0x" + hex(colour).substr(1) + ":s=1920x1080";
    auto run = run_tool(ffmpeg_, {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                                  "1", png.string()});
    ASSERT_TRUE(run.ok()) << run.error().text();
  }

  void make_clip(const fs::path& mp4) {
    // A 4 s 640x360 test pattern encoded as H.264 in yuv420p, with faststart placing the index at
    // the file's front.
    auto run = run_tool(
        ffmpeg_, {"-v", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=640x360:rate=24:duration=4", "-c:v", "libx264", "-preset",
                  "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", mp4.string()});
    ASSERT_TRUE(run.ok()) << run.error().text();
  }

  static constexpr const char* kBrowser = "/usr/bin/chromium-headless-shell";
  fs::path ffmpeg_, node_, gsap_, shots_;
};

TEST_F(CompositionInBrowser, EachSectionShowsWhatItShould) {
  test::TempDir project;
  const fs::path hf = project / "hf";
  const fs::path assets = hf / "assets";
  fs::create_directories(assets);
  // An ASSERT inside a helper only returns from the helper, so ASSERT_NO_FATAL_FAILURE stops the
  // test after it.
  ASSERT_NO_FATAL_FAILURE(make_png(assets / "slide-001.png", kTitle));
  ASSERT_NO_FATAL_FAILURE(make_png(assets / "slide-002.png", kFirstSlide));
  ASSERT_NO_FATAL_FAILURE(make_png(assets / "slide-003.png", kSecondSlide));
  // Each of these names gets the same test-pattern clip.
  for (const char* clip : {"th_open.mp4", "th_side.mp4", "th_out.mp4"}) {
    ASSERT_NO_FATAL_FAILURE(make_clip(assets / clip));
  }

  // intro 0-2 s, opener 2-5 s, slides 5-11 s (second slide from 8 s), outro 11-14 s.
  Mapping mapping;
  // The comment's timeline adds the 2 s intro to each time here: opener_end 3 gives 5 s,
  // outro_start 9 gives 11 s, video_duration 12 gives 14 s, and the third slide at 6 gives 8 s.
  mapping.intro_seconds = 2;
  mapping.opener_end = 3;
  mapping.outro_start = 9;
  mapping.video_duration = 12;
  mapping.slides = {test::slide(1, std::nullopt), test::slide(2, 3), test::slide(3, 6)};
  mapping.text.header = "TEST 101";
  mapping.text.outro_line = "Lesson complete";
  mapping.text.outro_accent = "Thanks";
  const Palette palette{"light",   hex(kAccent),     hex(kChrome),
                        "#1b1b1b", hex(kAccentText), "#8a8a8a"};

  // Serves the hf folder on loopback so the page and its assets load by URL, plus the runtime's
  // GSAP copy at its own path.
  test::LoopbackServer server(hf);
  server.add_file("/runtime/gsap.min.js", gsap_);
  test::ScopedEnv env;
  // Set before build_composition runs; the server's request log is later checked for this path.
  env.set(kGsapUrlEnv, server.url("/runtime/gsap.min.js"));
  auto built = build_composition(mapping, palette, hf, default_layout());
  ASSERT_TRUE(built.ok()) << built.error().text();

  // Times fall inside the sections: 1.2 s in the intro, 3.6 s in the opener, 7 s and 9.5 s on the
  // first and second slide, 11.05 s just after the outro begins and 13.2 s late in it.
  const std::vector<std::pair<std::string, double>> moments = {
      {"intro", 1.2},       {"opener", 3.6},        {"side-first", 7},
      {"side-second", 9.5}, {"outro-start", 11.05}, {"outro", 13.2}};
  std::vector<std::string> args = {VT_BROWSER_DRIVER, kBrowser, server.url("/index.html"),
                                   shots_.string()};
  for (const auto& [name, seconds] : moments) {
    args.push_back(name + "=" + std::to_string(seconds));
  }
  // The driver script gets the browser, the page URL, the output folder and name=seconds pairs;
  // each shot is then read from shots_ as name.png.
  auto driven = run_tool(node_, args);
  ASSERT_TRUE(driven.ok()) << driven.error().text();
  std::cout << *driven;
  // The driver's output is printed, then searched as text: it must report "timeline":true and
  // contain neither "readyState":0 nor "loaded":false.
  ASSERT_NE(driven->find("\"timeline\":true"), std::string::npos) << *driven;
  EXPECT_EQ(driven->find("\"readyState\":0"), std::string::npos) << *driven;
  EXPECT_EQ(driven->find("\"loaded\":false"), std::string::npos) << *driven;

  const auto requested = server.requested();
  EXPECT_NE(std::find(requested.begin(), requested.end(), "/runtime/gsap.min.js"), requested.end());

  auto frame = [&](const std::string& name) {
    auto loaded = Frame::load(ffmpeg_, shots_ / (name + ".png"));
    EXPECT_TRUE(loaded.ok()) << loaded.error().text();
    return loaded.ok() ? std::move(loaded).value() : Frame();
  };

  // Intro: the title slide covers the whole frame, labels and chrome included.
  {
    const Frame f = frame("intro");
    // describe on the centre pixel makes a failure show the colour actually there.
    EXPECT_GT(f.share_near(kTitle, 0, 0, kWidth, kHeight), 0.99) << describe(f.at(960, 540));
  }
  // Opener: the presenter video in the large frame with its accent border and the lower third.
  {
    const Frame f = frame("opener");
    EXPECT_LT(f.share_near(kTitle, 0, 0, kWidth, kHeight), 0.01);
    // Inside 300..1600 by 200..650 the video covers most pixels, so chrome must stay under 20%,
    // while the strip at x 0..200 is over 95% chrome.
    EXPECT_LT(f.share_near(kChrome, 300, 200, 1600, 650, 30), 0.2) << "video inside the frame";
    EXPECT_GT(f.share_near(kChrome, 0, 300, 200, 900, 30), 0.95) << "background beside the frame";
    // (241, 500) must carry the accent colour, (252, 716) must be near (8, 10, 6) within 45, and
    // the band 260..700 by 720..770 must hold over 200 near-white pixels.
    EXPECT_TRUE(Frame::near(f.at(241, 500), kAccent, 40)) << describe(f.at(241, 500));
    EXPECT_GT(f.count_bright(260, 720, 700, 770), 200u) << "opener title text";
    EXPECT_TRUE(Frame::near(f.at(252, 716), Rgb{8, 10, 6}, 45)) << describe(f.at(252, 716));
  }
  // Side section: the empty framed presenter box beside the first, then the second slide.
  for (const auto& [name, slide] :
       {std::pair{"side-first", kFirstSlide}, std::pair{"side-second", kSecondSlide}}) {
    const Frame f = frame(name);
    // The slide area 600..1850 by 200..880 is over 99% the slide colour, and the box 70..520 is
    // over 95% chrome.
    EXPECT_GT(f.share_near(slide, 600, 200, 1850, 880), 0.99)
        << name << " " << describe(f.at(1225, 540));
    EXPECT_GT(f.share_near(kChrome, 70, 200, 520, 880, 30), 0.95) << name << ": empty box";
    // x = 56 and x = 533 at mid-height lie on either side of the box and must carry the accent
    // colour.
    EXPECT_TRUE(Frame::near(f.at(56, 540), kAccent, 40)) << name << " " << describe(f.at(56, 540));
    EXPECT_TRUE(Frame::near(f.at(533, 540), kAccent, 40))
        << name << " " << describe(f.at(533, 540));
    EXPECT_LT(f.share_near(kTitle, 0, 0, kWidth, kHeight), 0.01) << name;
    // The PRESENTER and SLIDES tabs above the box and the slide area.
    EXPECT_GT(f.share_near(kAccentText, 55, 150, 260, 176, 40), 0.03) << name;
    EXPECT_GT(f.share_near(kAccentText, 585, 150, 760, 176, 40), 0.03) << name;
  }
  {
    // The progress bar runs from 2 s to 14 s: at 7 s it is filled to 5/12 of its width.
    const Frame f = frame("side-first");
    // 82 + 2 pixels above the bottom edge: row 996.
    const int bar_y = kHeight - 82 - 2;
    // 5/12 is about 41.7%, so x = 60 + 630 = 690 (35% along) must be filled with accent, while x =
    // 60 + 864 = 924 (48% along) must not match it even at tolerance 80.
    EXPECT_TRUE(Frame::near(f.at(60 + 1800 * 35 / 100, bar_y), kAccent, 40))
        << describe(f.at(60 + 1800 * 35 / 100, bar_y));
    EXPECT_FALSE(Frame::near(f.at(60 + 1800 * 48 / 100, bar_y), kAccent, 80))
        << describe(f.at(60 + 1800 * 48 / 100, bar_y));
  }
  // Outro: the presenter video in the large frame; the closing caption has faded in.
  {
    const Frame before = frame("outro-start");
    const Frame f = frame("outro");
    // Neither slide colour remains on screen.
    EXPECT_LT(f.share_near(kFirstSlide, 0, 0, kWidth, kHeight), 0.01);
    EXPECT_LT(f.share_near(kSecondSlide, 600, 200, 1850, 880), 0.01);
    EXPECT_LT(f.share_near(kChrome, 300, 200, 1600, 650, 30), 0.2) << "video inside the frame";
    EXPECT_TRUE(Frame::near(f.at(241, 500), kAccent, 40)) << describe(f.at(241, 500));
    // (56, 540) lay on the side box's border; chrome there now means that frame is gone.
    EXPECT_TRUE(Frame::near(f.at(56, 540), kChrome, 30))
        << "side frame gone " << describe(f.at(56, 540));
    const size_t caption = f.count_bright(284, 760, 900, 840);
    EXPECT_GT(caption, 1000u) << "closing caption text";
    // At 13.2 s the caption band holds over 1000 bright pixels, more than four times its count at
    // 11.05 s, so it faded in between.
    EXPECT_LT(before.count_bright(284, 760, 900, 840), caption / 4) << "caption not yet in";
  }
}

}  // namespace
}  // namespace vt

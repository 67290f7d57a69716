// The presence check's grey levels come from the stored samples of a frame grab, also when ffmpeg
// tags the grab with the gamma of a bt709 video.
#include <gtest/gtest.h>

#include "pipeline/core/fs.h"
#include "pipeline/verify/checks.h"
#include "pipeline/verify/verify.h"
#include "tests/render/fixtures/lecture.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

// Grey levels of raw RGB bytes, by the check's own rule.
double stored_samples_std(const std::string& rgb) {
  std::vector<uint8_t> grey;
  // Only whole RGB triples are read; one or two trailing bytes are ignored.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    grey.push_back(grey_level(uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])));
  }
  return grey_std(grey);
}

TEST(FrameGrab, GreyLevelsAreTheStoredSamplesOfABt709Grab) {
  test::TempDir root;
  const fs::path video = root.path() / "final.mp4";
  const fs::path frame = root.path() / "f.png";
  const fs::path raw = root.path() / "f.rgb";
  // A low-contrast picture, tagged bt709 as the renderer tags base.mp4.
  ASSERT_TRUE(run_tool(test::ffmpeg_path(), {"-y",
                                             "-hide_banner",
                                             "-loglevel",
                                             "error",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc2=size=320x240:rate=4",
                                             "-vf",
                                             "eq=contrast=0.3",
                                             "-frames:v",
                                             "8",
                                             "-c:v",
                                             "libx264",
                                             "-pix_fmt",
                                             "yuv420p",
                                             "-colorspace",
                                             "bt709",
                                             "-color_primaries",
                                             "bt709",
                                             "-color_trc",
                                             "bt709",
                                             video.string()})
                  .ok());
  // The box (x 40, width 200; y 30, height 160) lies inside the 320×240 picture, so the crop is
  // never clipped.
  const SideBox box{40, 30, 200, 160, 0.43};
  ASSERT_TRUE(run_tool(test::ffmpeg_path(), frame_grab_arguments(1, video, box, frame)).ok());
  const std::string png = *read_file(frame);
  // The chunk is what makes the test meaningful. A decoder that applied this gamma would change
  // the samples, so without it the comparison below would prove nothing.
  ASSERT_NE(png.find("gAMA"), std::string::npos) << "ffmpeg wrote no gamma chunk";

  // ffmpeg's own decoder hands out the stored samples unchanged.
  ASSERT_TRUE(run_tool(test::ffmpeg_path(),
                       {"-y", "-hide_banner", "-loglevel", "error", "-i", frame.string(), "-f",
                        "rawvideo", "-pix_fmt", "rgb24", raw.string()})
                  .ok());
  const std::string rgb = *read_file(raw);
  // The raw size must equal width × height × 3 bytes of rgb24, confirming the grab is exactly the
  // box.
  ASSERT_EQ(rgb.size(), size_t(box.w) * box.h * 3);

  auto measured = png_grey_std(frame);
  ASSERT_TRUE(measured.ok()) << measured.error().text();
  // An exact match means png_grey_std measures the stored samples, not gamma-corrected ones, and
  // rounds each grey level by the same rule.
  EXPECT_DOUBLE_EQ(*measured, stored_samples_std(rgb));
}

TEST(FrameGrab, AFrameThatIsNoPngIsTheImageLibrarysError) {
  test::TempDir root;
  auto missing = png_grey_std(root.path() / "f.png");
  ASSERT_FALSE(missing.ok());
  // A missing file is reported with the operating system's text, not a decoding error.
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  ASSERT_TRUE(write_file(root.path() / "f.png", "not a png").ok());
  auto damaged = png_grey_std(root.path() / "f.png");
  ASSERT_FALSE(damaged.ok());
  // rfind at position 0 tests only the prefix, since the decoder's wording after it may vary.
  EXPECT_EQ(damaged.error().text().rfind("Format error decoding Png: ", 0), 0u)
      << damaged.error().text();
}

}  // namespace
}  // namespace vt

/*
 * Tests the slide-rendering step: first the pure helpers that size each page image and name its
 * file, then render_slides itself. The RenderSlides fixture writes PDFs with the test PDF writer
 * into a temporary folder and renders them into dir_/work/slides. It then reopens the PNGs with
 * image::open_rgb to check their sizes and sample pixels. Those rendering tests skip when no
 * libpdfium.so sits under the test runtime folder. A result is either the image paths in page
 * order or an error whose context chain, outermost first, is compared in full.
 */
#include "pipeline/slides/slides.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <thread>

#include "pipeline/slides/image.h"
#include "tests/standins/pdf_writer.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::PdfPage;
using test::PdfSpec;

fs::path pdfium_dir() {
  // A non-empty VT_TEST_RUNTIME overrides the build-time default; an empty value counts as unset.
  const char* runtime = std::getenv("VT_TEST_RUNTIME");
  return fs::path(runtime && *runtime ? runtime : VT_TEST_RUNTIME_DEFAULT) / "pdfium";
}

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Pixel& p) {
  return o << "(" << p.r << "," << p.g << "," << p.b << ")";
}

Pixel pixel(const image::RgbImage& img, uint32_t x, uint32_t y) {
  // Pixels are row-major RGB, three bytes each. For (x, y) the first byte is at (y * width + x) *
  // 3, computed in size_t.
  const uint8_t* p = img.pixels.data() + (size_t(y) * img.width + x) * 3;
  return {p[0], p[1], p[2]};
}

image::RgbImage open(const fs::path& png) {
  auto img = image::open_rgb(png);
  // A failed open is recorded as a test failure and yields a default image, so the caller's checks
  // fail on its size.
  EXPECT_TRUE(img) << (img ? "" : img.error().text());
  return img ? *img : image::RgbImage{};
}

// ---- sizes and names ---------------------------------------------------------------------

TEST(SlideImageSize, WidthTwentyEightHundredUnlessTheHeightWouldExceedIt) {
  const struct {
    float w, h;
    int32_t width, height;
  } cases[] = {
      {960, 540, 2800, 1575},  // landscape
      {595, 842, 1979, 2800},  // A4 portrait
      {500, 500, 2800, 2800},  // square: the height test is strictly greater than
      {612, 792, 2164, 2800},  // US letter portrait
      {1000, 999.9f, 2800, 2800},
      {720, 405, 2800, 1575},
      {NAN, 540, 0, 0},                    // not a number becomes 0
      {-1e-40f, 1, INT32_MAX, INT32_MIN},  // beyond the range saturates
  };
  for (const auto& c : cases) {
    auto [w, h] = slide_image_size(c.w, c.h);
    EXPECT_EQ(w, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.height) << c.w << "x" << c.h;
  }
}

// Numbers are zero-padded to two digits and widen past 99 without truncation.
TEST(SlideFileName, TwoDigitsAtLeast) {
  const std::pair<uint32_t, const char*> cases[] = {{1, "slide-01.png"},    {9, "slide-09.png"},
                                                    {10, "slide-10.png"},   {99, "slide-99.png"},
                                                    {100, "slide-100.png"}, {120, "slide-120.png"}};
  for (auto [n, name] : cases) EXPECT_EQ(slide_file_name(n), name);
}

// ---- rendering with the real library -------------------------------------------------------

class RenderSlides : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(pdfium_dir() / "libpdfium.so")) GTEST_SKIP() << "no PDFium runtime";
  }
  fs::path pdf(const std::string& name, const PdfSpec& spec) {
    fs::path p = dir_ / name;
    test::write_pdf(p, spec);
    return p;
  }
  Result<std::vector<fs::path>> render(const fs::path& pdf_path) {
    return render_slides(pdfium_dir(), pdf_path, out());
  }
  fs::path out() const { return dir_ / "work" / "slides"; }
  // Each test gets a fresh temporary folder, so output from one test cannot leak into another.
  test::TempDir dir_;
};

// Three page shapes (landscape, A4 portrait, square) check the size rule, the RGB channel order,
// and that names start at slide-01 in page order.
TEST_F(RenderSlides, PageSizesColoursAndNames) {
  PdfSpec spec;
  spec.pages = {test::coloured_page(960, 540, 1, 0, 0), test::coloured_page(595, 842, 0, 0, 1),
                test::coloured_page(300, 300, 0, 1, 0)};
  auto result = render(pdf("deck.pdf", spec));
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(*result, (std::vector<fs::path>{out() / "slide-01.png", out() / "slide-02.png",
                                            out() / "slide-03.png"}));
  const struct {
    uint32_t w, h;
    Pixel colour;
  } expected[] = {{2800, 1575, {255, 0, 0}}, {1979, 2800, {0, 0, 255}}, {2800, 2800, {0, 255, 0}}};
  for (size_t i = 0; i < 3; ++i) {
    image::RgbImage img = open((*result)[i]);
    EXPECT_EQ(img.width, expected[i].w) << i;
    EXPECT_EQ(img.height, expected[i].h) << i;
    // The page colour at the top right, the black bar at the bottom left.
    EXPECT_EQ(pixel(img, img.width - 5, 5), expected[i].colour) << i;
    EXPECT_EQ(pixel(img, 5, img.height - 5), (Pixel{0, 0, 0})) << i;
  }
}

// Rendering into a folder that already holds unrelated and stale files shows it is not cleared
// first. slide-07.png, written as text, must come back as a real 2800-wide image.
TEST_F(RenderSlides, HundredTwentyPagesKeepPageOrder) {
  PdfSpec spec;
  for (int i = 0; i < 120; ++i) spec.pages.push_back(test::coloured_page(192, 108, 1, 1, 1));
  fs::create_directories(out());
  std::ofstream(out() / "notes.txt") << "kept";
  std::ofstream(out() / "slide-07.png") << "stale";
  auto result = render(pdf("long.pdf", spec));
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->size(), 120u);
  for (uint32_t i = 0; i < 120; ++i) EXPECT_EQ((*result)[i], out() / slide_file_name(i + 1));
  EXPECT_EQ((*result)[98].filename(), "slide-99.png");
  EXPECT_EQ((*result)[99].filename(), "slide-100.png");
  // The folder is not emptied; a file of a rendered name is replaced.
  EXPECT_TRUE(fs::exists(out() / "notes.txt"));
  EXPECT_EQ(open(out() / "slide-07.png").width, 2800u);
  // Listed as text, slide-100.png sorts before slide-11.png.
  std::vector<std::string> names;
  // Sorted as text, "slide-100.png" precedes "slide-11.png", so page order must come from the
  // returned list, not a directory listing.
  for (const auto& e : fs::directory_iterator(out())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_LT(std::find(names.begin(), names.end(), "slide-100.png"),
            std::find(names.begin(), names.end(), "slide-11.png"));
}

// The form page checks that a field's stored value is drawn. The second page checks that
// transparency is blended onto white.
TEST_F(RenderSlides, FormFieldValuesAndTransparencyOverWhite) {
  PdfSpec spec;
  PdfPage form_page;
  form_page.field = test::PdfTextField{100, 200, 600, 100, "FILLED VALUE"};
  PdfPage see_through;
  see_through.content = "/Half gs 0 0 0 rg 0 0 480 540 re f";
  spec.pages = {form_page, see_through};
  auto result = render(pdf("form.pdf", spec));
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->size(), 2u);

  // The field's value is drawn in blue inside its rectangle (y from the bottom in points).
  image::RgbImage form = open((*result)[0]);
  // Pixels per point on a 960-point-wide page. The field spans x 100–700 and y 200–300 from the
  // bottom. With the y axis flipped, that is rows 700–990 and columns 291–2040.
  const double k = 2800.0 / 960.0;
  size_t blue = 0;
  for (uint32_t y = uint32_t((540 - 300) * k); y < uint32_t((540 - 200) * k); ++y) {
    for (uint32_t x = uint32_t(100 * k); x < uint32_t(700 * k); ++x) {
      Pixel p = pixel(form, x, y);
      if (p.b > 200 && p.r < 80 && p.g < 80) ++blue;
    }
  }
  EXPECT_GT(blue, 500u);
  EXPECT_EQ(pixel(form, 5, 5), (Pixel{255, 255, 255}));

  // Half-transparent black over the white fill gives mid grey; the rest stays white.
  image::RgbImage clear = open((*result)[1]);
  Pixel grey = pixel(clear, 100, 100);
  EXPECT_NEAR(grey.r, 128, 2);
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(pixel(clear, 2700, 100), (Pixel{255, 255, 255}));
}

// A page that cannot be loaded stops the rendering at the pages before it: success with two paths,
// and page four is never drawn.
TEST_F(RenderSlides, UnloadablePageEndsTheListWithoutError) {
  PdfSpec spec;
  PdfPage missing;
  missing.missing = true;
  spec.pages = {test::coloured_page(960, 540, 1, 1, 0), test::coloured_page(960, 540, 0, 1, 1),
                missing, test::coloured_page(960, 540, 1, 0, 1)};
  auto result = render(pdf("broken-page.pdf", spec));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, (std::vector<fs::path>{out() / "slide-01.png", out() / "slide-02.png"}));
  EXPECT_FALSE(fs::exists(out() / "slide-04.png"));
}

TEST_F(RenderSlides, DocumentsThatCannotBeOpened) {
  PdfSpec locked;
  locked.pages = {test::coloured_page(960, 540, 1, 0, 0)};
  locked.password_locked = true;
  PdfSpec empty;
  const fs::path locked_pdf = pdf("locked.pdf", locked);
  const fs::path empty_pdf = pdf("empty.pdf", empty);
  // Ends inside the first object, so the file starts like a PDF but cannot be parsed.
  const fs::path damaged = dir_.write("damaged.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Cat");
  const fs::path absent = dir_ / "absent.pdf";

  const struct {
    fs::path pdf;
    std::vector<std::string> chain;
  } cases[] = {
      {locked_pdf,
       {"cannot open PDF " + locked_pdf.string(), "password required or incorrect password"}},
      {damaged, {"cannot open PDF " + damaged.string(), "file not in PDF format or corrupted"}},
      {absent, {"cannot open PDF " + absent.string(), "No such file or directory (os error 2)"}},
      {empty_pdf, {"PDF has no pages"}},
  };
  for (const auto& c : cases) {
    auto result = render(c.pdf);
    ASSERT_FALSE(result) << c.pdf;
    EXPECT_EQ(result.error().chain(), c.chain);
  }
  // After all four failures the output folder must exist yet hold no image.
  EXPECT_TRUE(fs::is_empty(out()));
}

// Writing stops at the first image that fails: slide-01 stays written, slide-03 is never
// attempted, and the error names the path and the OS reason.
TEST_F(RenderSlides, ImageThatCannotBeWrittenEndsTheRenderingAfterEarlierPages) {
  PdfSpec spec;
  spec.pages = {test::coloured_page(960, 540, 1, 0, 0), test::coloured_page(960, 540, 0, 1, 0),
                test::coloured_page(960, 540, 0, 0, 1)};
  fs::create_directories(out() / "slide-02.png");  // a folder where the second image goes
  auto result = render(pdf("deck.pdf", spec));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(),
            (std::vector<std::string>{"cannot write " + (out() / "slide-02.png").string(),
                                      "Is a directory (os error 21)"}));
  EXPECT_EQ(open(out() / "slide-01.png").width, 2800u);
  EXPECT_FALSE(fs::exists(out() / "slide-03.png"));
}

// An image is written whole beside its name and moved over it: a FIFO there is neither opened
// (which would wait for a reader for ever) nor replaced, and a link to another file of the
// folder is written through.
TEST_F(RenderSlides, AFifoWhereAnImageGoesIsRefusedAndALinkIsWrittenThrough) {
  PdfSpec spec;
  spec.pages = {test::coloured_page(960, 540, 1, 0, 0),
                test::coloured_page(960, 540, 0, 1, 0)};
  const fs::path deck = pdf("deck.pdf", spec);
  fs::create_directories(out());
  std::ofstream(out() / "kept.png") << "earlier";
  fs::create_symlink("kept.png", out() / "slide-01.png");
  // A FIFO takes the second image's name; writing must be refused with "not a regular file" and
  // must leave the FIFO in place.
  ASSERT_EQ(::mkfifo((out() / "slide-02.png").c_str(), 0600), 0);
  auto refused = render(deck);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(),
            (std::vector<std::string>{"cannot write " + (out() / "slide-02.png").string(),
                                      "not a regular file"}));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out() / "slide-02.png")));
  EXPECT_TRUE(fs::is_symlink(out() / "slide-01.png"));
  // The symlink slide-01.png was written through, so kept.png now holds a full rendered image and
  // the link itself survives.
  EXPECT_EQ(open(out() / "kept.png").width, 2800u);

  // With the FIFO gone, the same deck renders, showing the refusal came from the FIFO alone.
  fs::remove(out() / "slide-02.png");
  auto rendered = render(deck);
  ASSERT_TRUE(rendered) << rendered.error().text();
  EXPECT_EQ(open(out() / "slide-02.png").width, 2800u);
}

TEST_F(RenderSlides, MissingLibraryAndUncreatableOutputFolder) {
  PdfSpec spec;
  spec.pages = {test::coloured_page(960, 540, 1, 0, 0)};
  const fs::path deck = pdf("deck.pdf", spec);
  // Skipped when LD_LIBRARY_PATH is set, since the loader could then find libpdfium.so elsewhere
  // and the load would not fail.
  if (!std::getenv("LD_LIBRARY_PATH")) {
    auto result = render_slides(dir_ / "no-pdfium-here", deck, out());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "could not load pdfium \u2014 run first-run setup (downloads libpdfium.so) or set "
              "VT_PDFIUM");
    EXPECT_NE(result.error().root_cause().find("libpdfium.so"), std::string::npos);
  }
  // A plain file where a parent folder must go makes the output folder impossible to create. The
  // error chain then has a single entry carrying the OS error text.
  dir_.write("blocker", "file");
  auto blocked = render_slides(pdfium_dir(), deck, dir_ / "blocker" / "slides");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().chain().size(), 1u);
  EXPECT_NE(blocked.error().text().find("(os error"), std::string::npos);
}

TEST_F(RenderSlides, ConcurrentAndRepeatedRenderingsEachSucceed) {
  PdfSpec spec;
  spec.pages = {test::coloured_page(960, 540, 0.5, 0.5, 0), test::coloured_page(595, 842, 0, 0, 0)};
  const fs::path deck = pdf("deck.pdf", spec);
  // Each slot starts as an error, so a thread that never stores its result still reads as a
  // failure.
  std::vector<Result<std::vector<fs::path>>> results(4, Error("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Four renderings of one deck run at once, each into its own folder, so only shared library
    // state could make them interfere.
    threads.emplace_back([&, i] {
      results[i] = render_slides(pdfium_dir(), deck, dir_ / ("job" + std::to_string(i)));
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().text();
    ASSERT_EQ(results[i]->size(), 2u);
    EXPECT_EQ(open((*results[i])[1]).height, 2800u);
  }
  // Loaded, initialised and shut down within each call: a later call works as the first.
  auto again = render_slides(pdfium_dir(), deck, out());
  ASSERT_TRUE(again) << again.error().text();
  // A channel value of 0.5 on the first page renders as 128, giving olive (128,128,0) away from
  // the black bar.
  EXPECT_EQ(pixel(open((*again)[0]), 2000, 100), (Pixel{128, 128, 0}));
}

TEST(RenderSlidesSystemSearch, LibraryOnlyOnTheSearchPathIsUsed) {
  // Runs only in its dedicated CTest entry, where the library exists solely on the system search
  // path.
  if (!std::getenv("VT_EXPECT_SYSTEM_PDFIUM")) GTEST_SKIP() << "run by its own CTest entry";
  test::TempDir dir;
  PdfSpec spec;
  spec.pages = {test::coloured_page(960, 540, 1, 0, 0)};
  test::write_pdf(dir / "deck.pdf", spec);
  // The runtime folder passed here does not exist, so success shows that render_slides found the
  // library through the search path.
  auto result = render_slides(dir / "empty-runtime-pdfium", dir / "deck.pdf", dir / "slides");
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->size(), 1u);
}

}  // namespace
}  // namespace vt

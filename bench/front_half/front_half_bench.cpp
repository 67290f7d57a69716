// Prints timings of the pipeline's front half next to standard tools doing the same work:
// a 40-page deck rendered at 2800 pixels (against pdftoppm -png at the same size), the PNG
// encoding share of that, palette sampling of 20 slides, thumbnails of 40 slides, and the
// recording hash of a 1 GiB file (against head -c 32M | sha256sum).
//
//   vt_front_half_bench [work folder]   (VT_TEST_RUNTIME names the runtime with pdfium/)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pipeline/palette/palette.h"
#include "pipeline/slides/image.h"
#include "pipeline/slides/slides.h"
#include "pipeline/sync/sync.h"
#include "tests/standins/pdf_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 40;
constexpr int kRepeats = 3;

double seconds_of(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < kRepeats; ++i) {
    auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A lecture-like page: background, title bar, bullet text, a chart of bars.
vt::test::PdfPage lecture_page(int n) {
  vt::test::PdfPage page;
  std::string c = "0.97 0.97 0.95 rg 0 0 960 540 re f 0.1 0.2 0.45 rg 0 460 960 80 re f ";
  c += "BT /F1 40 Tf 1 1 1 rg 40 485 Td (Lecture slide " + std::to_string(n) + ") Tj ET ";
  for (int line = 0; line < 6; ++line) {
    c += "BT /F1 24 Tf 0.1 0.1 0.1 rg 60 " + std::to_string(400 - line * 45) + " Td (Point " +
         std::to_string(line + 1) + ": a sentence of bullet text here) Tj ET ";
  }
  for (int bar = 0; bar < 8; ++bar) {
    c += "0." + std::to_string(2 + bar) + " 0.6 0.3 rg " + std::to_string(620 + bar * 38) +
         " 60 28 " + std::to_string(40 + (bar * 37 + n * 11) % 200) + " re f ";
  }
  page.content = c;
  return page;
}

void report(const char* what, double ours, const char* other_name, double other) {
  std::printf("%-44s %9.1f ms", what, ours * 1e3);
  if (other > 0)
    std::printf("   %-22s %9.1f ms   ratio %.2f", other_name, other * 1e3, ours / other);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* runtime_env = std::getenv("VT_TEST_RUNTIME");
  const fs::path pdfium =
      fs::path(runtime_env && *runtime_env ? runtime_env : VT_TEST_RUNTIME_DEFAULT) / "pdfium";
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vt-front-half-bench";
  fs::remove_all(work);
  fs::create_directories(work);

  vt::test::PdfSpec deck;
  for (int i = 1; i <= kPages; ++i) deck.pages.push_back(lecture_page(i));
  const fs::path pdf = work / "deck.pdf";
  vt::test::write_pdf(pdf, deck);
  std::printf("deck: %d pages of 960x540 pt, rendered at 2800x1575 px\n\n", kPages);

  // Slide rendering against pdftoppm at the same pixel size.
  std::vector<fs::path> slides;
  const double ours = seconds_of([&] {
    auto r = vt::render_slides(pdfium, pdf, work / "slides");
    if (!r) {
      std::fprintf(stderr, "render_slides: %s\n", r.error().text().c_str());
      std::exit(1);
    }
    slides = *r;
  });
  const double poppler = seconds_of([&] {
    fs::create_directories(work / "poppler");
    run({"pdftoppm", "-png", "-scale-to-x", "2800", "-scale-to-y", "1575", pdf.string(),
         (work / "poppler" / "p").string()});
  });
  report("render_slides, per page", ours / kPages, "pdftoppm -png, per page", poppler / kPages);

  // The PNG encoder's share: one rendered slide decoded once, then encoded again.
  auto slide = vt::image::open_rgb(slides[0]);
  const double encode =
      seconds_of([&] { (void)vt::image::write_png(work / "encode.png", *slide); });
  report("  of which PNG encoding (per page)", encode, "", 0);
  report("  of which drawing and copying (per page)", ours / kPages - encode, "", 0);
  std::printf("  slide PNG size: %.0f KiB\n", double(fs::file_size(slides[0])) / 1024);

  // Palette sampling of the first 20 slides (decoding dominates).
  std::vector<fs::path> twenty(slides.begin(), slides.begin() + 20);
  const double palette = seconds_of([&] { (void)vt::sample_palette(twenty); });
  const double decode = seconds_of([&] { (void)vt::image::open_rgb(slides[0]); });
  const double small = seconds_of([&] { (void)vt::image::resize_triangle(*slide, 160, 90); });
  report("sample_palette, 20 slides", palette, "", 0);
  report("  of which PNG decoding (per slide)", decode, "", 0);
  report("  of which resize to 160x90 (per slide)", small, "", 0);

  // Thumbnails of all 40 slides.
  const double thumbs = seconds_of([&] {
    for (const fs::path& p : slides) (void)vt::slide_thumbnail_base64(p);
  });
  const double thumb_resize =
      seconds_of([&] { (void)vt::image::resize_triangle(*slide, 768, 432); });
  report("slide_thumbnail_base64, 40 slides", thumbs, "", 0);
  report("  of which resize to 768x432 (per slide)", thumb_resize, "", 0);

  // Hash of a 1 GiB recording against head -c 32M | sha256sum (both from the page cache).
  const fs::path video = work / "recording.bin";
  {
    std::ofstream out(video, std::ios::binary);
    std::mt19937_64 rng(7);
    std::vector<uint64_t> block(1 << 17);
    for (int mib = 0; mib < 1024; ++mib) {
      for (auto& v : block) v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
  }
  const double hash = seconds_of([&] { (void)vt::video_hash(video); });
  const double shell = seconds_of([&] {
    run({"sh", "-c", "head -c 32M \"$0\" | sha256sum > /dev/null", video.string()});
  });
  report("video_hash, 1 GiB file", hash, "head -c 32M | sha256sum", shell);

  fs::remove_all(work);
  return 0;
}

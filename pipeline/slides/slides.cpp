/*
 * Renders every page of a PDF into PNG slide images with PDFium. render_slides loads the library,
 * takes a process-wide lock and opens a Session that initialises PDFium and owns the file,
 * document and form handles. Each page is loaded under a PageGuard and sized by slide_image_size
 * so its longer side is about 2800 pixels. It is drawn into a white BGRA bitmap with annotations
 * and form fields, then written as a slide-NN.png. Once at least one page is written, slide images
 * of an earlier deck that this run did not write are removed.
 */
#include "pipeline/slides/slides.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string_view>

#include "pipeline/core/fs.h"
#include "pipeline/slides/image.h"
#include "pipeline/slides/pdfium.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr float kTargetSide = 2800.0f;
constexpr unsigned long kOpaqueWhite = 0xFFFFFFFF;
// With reverse byte order, the bitmap bytes come out as R, G, B, A, the order write_png_rgba
// reads.
constexpr int kRenderFlags = pdfium::kRenderAnnotations | pdfium::kRenderReverseByteOrder;

// The library is used by one rendering at a time in the whole process.
std::mutex& pdfium_lock() {
  // A function-local static is built once, even when first reached from several threads.
  static std::mutex lock;
  return lock;
}

// Rounds, maps NaN to 0 and saturates to the int32 range; 2163.6 gives 2164.
int32_t to_pixels(float value) {
  float rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  if (rounded >= float(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (rounded <= float(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return int32_t(rounded);
}

// PDFium's block reader seeks to position and must get exactly size bytes. A failed seek or a
// short read gives 0.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  auto* file = static_cast<std::FILE*>(param);
  if (fseeko(file, off_t(position), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, size, file) == size ? 1 : 0;
}

// Closes what it holds in reverse order of opening, and shuts the library down.
struct Session {
  // A reference: the Library that owns the table is declared before the Session in render_slides,
  // so it outlives it.
  const pdfium::Api& api;
  std::FILE* file = nullptr;
  pdfium::Document document = nullptr;
  pdfium::FormHandle form = nullptr;
  // Kept in the session next to the form handle, since its address is handed to
  // InitFormFillEnvironment.
  pdfium::FormFillInfo form_info;

  // InitLibrary runs first, and DestroyLibrary runs last in the destructor, after every handle is
  // closed.
  explicit Session(const pdfium::Api& a) : api(a) { api.InitLibrary(); }
  ~Session() {
    // Teardown runs in reverse order of opening: form, document, then the file that the document
    // reads through read_block.
    if (form) api.ExitFormFillEnvironment(form);
    if (document) api.CloseDocument(document);
    if (file) std::fclose(file);
    api.DestroyLibrary();
  }
};

// Declared inside each loop pass, so the bitmap and then the page are released before the next
// page loads, also on an early return.
struct PageGuard {
  const pdfium::Api& api;
  pdfium::Page page = nullptr;
  pdfium::Bitmap bitmap = nullptr;
  ~PageGuard() {
    if (bitmap) api.BitmapDestroy(bitmap);
    if (page) api.ClosePage(page);
  }
};

Status render_page(Session& s, pdfium::Page page, const fs::path& image_path,
                   pdfium::Bitmap& bitmap) {
  const pdfium::Api& api = s.api;
  auto [width, height] = slide_image_size(api.GetPageWidthF(page), api.GetPageHeightF(page));
  // A null buffer and a stride of 0 let PDFium allocate the pixels itself.
  bitmap = api.BitmapCreateEx(width, height, pdfium::kBitmapFormatBgra, nullptr, 0);
  if (!bitmap) {
    return Error("pdfium could not create a " + std::to_string(width) + "x" +
                 std::to_string(height) + " bitmap");
  }
  // White is filled first, so areas the page leaves transparent come out white once alpha is
  // dropped.
  api.BitmapFillRect(bitmap, 0, 0, width, height, kOpaqueWhite);
  api.RenderPageBitmap(bitmap, page, 0, 0, width, height, 0, kRenderFlags);
  // Form fields are drawn over the page only when render_slides kept a form environment.
  if (s.form) api.FFLDraw(s.form, bitmap, page, 0, 0, width, height, 0, kRenderFlags);

  const auto* buffer = static_cast<const uint8_t*>(api.BitmapGetBuffer(bitmap));
  int stride = api.BitmapGetStride(bitmap);
  int bw = api.BitmapGetWidth(bitmap);
  int bh = api.BitmapGetHeight(bitmap);
  // The stride must hold 4 bytes per pixel: a width of 2164 needs at least 8656.
  if (!buffer || api.BitmapGetFormat(bitmap) != pdfium::kBitmapFormatBgra || bw <= 0 || bh <= 0 ||
      stride < bw * 4) {
    return Error("pdfium returned an unexpected bitmap");
  }
  // The bitmap's own width and height are used, not the requested ones.
  return image::write_png_rgba(image_path, uint32_t(bw), uint32_t(bh), buffer, size_t(stride))
      .with_context([&] { return "cannot write " + platform::path_to_text(image_path); });
}

// "slide-" and decimal digits, ".png": a name that slide_file_name gives.
bool is_slide_file_name(const std::string& name) {
  // "slide-01.png" and "slide-123.png" pass. "slide-.png" fails the length check and
  // "slide-1a.png" fails the digit check.
  constexpr std::string_view prefix = "slide-", suffix = ".png";
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view digits(name.data() + prefix.size(),
                                name.size() - prefix.size() - suffix.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes the slide images of an earlier deck: files named like slide images that this
// rendering did not write.
Status remove_earlier_slides(const fs::path& output_dir, const std::vector<fs::path>& written) {
  std::error_code ec;
  fs::directory_iterator it(output_dir, ec);
  if (ec) return error_from(ec);
  std::vector<fs::path> earlier;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return error_from(ec);
    // Built from output_dir like the paths in written, so the comparison below matches them.
    const fs::path path = output_dir / it->path().filename();
    if (!is_slide_file_name(platform::path_to_text(path.filename()))) continue;
    // Directories that happen to carry a slide name are kept.
    if (it->is_directory(ec)) continue;
    if (std::find(written.begin(), written.end(), path) == written.end()) earlier.push_back(path);
  }
  // Files are removed only after the listing ends, so the directory is not changed while it is
  // iterated.
  for (const fs::path& path : earlier) VT_TRY(remove_if_present(path));
  return {};
}

}  // namespace

std::pair<int32_t, int32_t> slide_image_size(float width, float height) {
  // Scales by width first and falls back to height when the height would pass 2800. A 612 x 792
  // page gives 2164 x 2800.
  float scale = kTargetSide / width;
  if (height * scale > kTargetSide) scale = kTargetSide / height;
  return {to_pixels(width * scale), to_pixels(height * scale)};
}

std::string slide_file_name(uint32_t page_number) {
  char name[32];
  // %02u pads to two digits: page 1 gives slide-01.png and page 123 gives slide-123.png. 32 bytes
  // hold any uint32.
  std::snprintf(name, sizeof name, "slide-%02u.png", page_number);
  return name;
}

Result<std::vector<fs::path>> render_slides(const fs::path& pdfium_dir, const fs::path& pdf,
                                            const fs::path& output_dir) {
  // The folder exists before anything else runs, so remove_earlier_slides can list it.
  VT_TRY(create_dir_all(output_dir));
  Result<std::unique_ptr<pdfium::Library>> library = pdfium::Library::load(pdfium_dir);
  if (!library) {
    return std::move(library).take_error().context(
        std::string("could not load pdfium \u2014 run first-run setup (downloads ") +
        platform::kPdfiumLibraryName + ") or set VT_PDFIUM");
  }
  const pdfium::Api& api = (*library)->api();

  // Declared before the Session, so the lock is released only after DestroyLibrary has run.
  std::lock_guard<std::mutex> hold(pdfium_lock());
  Session s(api);
  const std::string open_message = "cannot open PDF " + platform::path_to_text(pdf);
  s.file = platform::open_file(pdf, "rb");
  if (!s.file) return last_os_error().context(open_message);
  std::error_code ec;
  // The size is taken from the path and narrowed to unsigned long for FileAccess.
  uintmax_t length = fs::file_size(pdf, ec);
  if (ec) return error_from(ec).context(open_message);
  pdfium::FileAccess access{static_cast<unsigned long>(length), read_block, s.file};
  s.document = api.LoadCustomDocument(&access, nullptr);
  // On failure, PDFium's last error code gives the text: file, format, password, security, page or
  // unknown.
  if (!s.document) return Error(pdfium::last_error_text(api.GetLastError())).context(open_message);

  s.form = api.InitFormFillEnvironment(s.document, &s.form_info);
  // When the document has no form, the environment is exited and nulled, so the Session does not
  // exit it again and render_page skips FFLDraw.
  if (s.form && api.GetFormType(s.document) == pdfium::kFormTypeNone) {
    api.ExitFormFillEnvironment(s.form);
    s.form = nullptr;
  }

  int pages = api.GetPageCount(s.document);
  // A zero or negative page count fails before any earlier slide is removed.
  if (pages <= 0) return Error("PDF has no pages");

  std::vector<fs::path> written;
  for (int i = 0; i < pages; ++i) {
    PageGuard guard{api};
    guard.page = api.LoadPage(s.document, i);
    // A page that fails to load ends the loop without an error; the pages written so far are kept.
    if (!guard.page) break;
    // Page numbers in names start at 1, so index 0 becomes slide-01.png.
    fs::path image_path = output_dir / platform::path_from_text(slide_file_name(uint32_t(i) + 1));
    VT_TRY(render_page(s, guard.page, image_path, guard.bitmap));
    written.push_back(std::move(image_path));
  }
  // A deck that gave no image at all replaces nothing: the run fails at the palette then.
  if (!written.empty()) VT_TRY(remove_earlier_slides(output_dir, written));
  // Paths come in page order, one for each rendered page.
  return written;
}

}  // namespace vt

// Binding layer for the PDFium library, loaded at run time: the few declarations of its C
// interface that slide rendering uses, and the lookup of its functions.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "pipeline/core/error.h"
#include "platform/library.h"

namespace vt::pdfium {

using Document = struct FpdfDocument*;
using Page = struct FpdfPage*;
using Bitmap = struct FpdfBitmap*;
using FormHandle = struct FpdfForm*;

// Data source handed to the custom document loader.
struct FileAccess {
  unsigned long file_len;
  int (*get_block)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* param;
};

// Form-fill description: version 2, every callback null. The padding covers the whole
// published layout, so the library only ever reads zeros past `version`.
struct FormFillInfo {
  int version = 2;
  void* callbacks[64] = {};
};

inline constexpr int kBitmapFormatBgra = 4;
inline constexpr int kRenderAnnotations = 0x01;
inline constexpr int kRenderReverseByteOrder = 0x10;
inline constexpr int kFormTypeNone = 0;

// Codes of FPDF_GetLastError.
inline constexpr unsigned long kErrSuccess = 0;
inline constexpr unsigned long kErrUnknown = 1;
inline constexpr unsigned long kErrFile = 2;
inline constexpr unsigned long kErrFormat = 3;
inline constexpr unsigned long kErrPassword = 4;
inline constexpr unsigned long kErrSecurity = 5;
inline constexpr unsigned long kErrPage = 6;

struct Api {
  void (*InitLibrary)();
  void (*DestroyLibrary)();
  Document (*LoadCustomDocument)(FileAccess* access, const char* password);
  unsigned long (*GetLastError)();
  FormHandle (*InitFormFillEnvironment)(Document document, FormFillInfo* info);
  void (*ExitFormFillEnvironment)(FormHandle form);
  int (*GetFormType)(Document document);
  int (*GetPageCount)(Document document);
  Page (*LoadPage)(Document document, int index);
  float (*GetPageWidthF)(Page page);
  float (*GetPageHeightF)(Page page);
  Bitmap (*BitmapCreateEx)(int width, int height, int format, void* first_scan, int stride);
  void (*BitmapFillRect)(Bitmap bitmap, int left, int top, int width, int height,
                         unsigned long color);
  void (*RenderPageBitmap)(Bitmap bitmap, Page page, int start_x, int start_y, int size_x,
                           int size_y, int rotate, int flags);
  void (*FFLDraw)(FormHandle form, Bitmap bitmap, Page page, int start_x, int start_y, int size_x,
                  int size_y, int rotate, int flags);
  void* (*BitmapGetBuffer)(Bitmap bitmap);
  int (*BitmapGetStride)(Bitmap bitmap);
  int (*BitmapGetWidth)(Bitmap bitmap);
  int (*BitmapGetHeight)(Bitmap bitmap);
  int (*BitmapGetFormat)(Bitmap bitmap);
  void (*BitmapDestroy)(Bitmap bitmap);
  void (*ClosePage)(Page page);
  void (*CloseDocument)(Document document);
};

// A loaded library file with every function of `Api` found; unloaded on destruction.
class Library {
 public:
  ~Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  const Api& api() const { return api_; }

  // Loads the library from `folder`, else by its bare name through the system's search.
  // The error is the loader's text of the second attempt.
  static Result<std::unique_ptr<Library>> load(const std::filesystem::path& folder);
  // One attempt with a path or a bare name.
  static Result<std::unique_ptr<Library>> open(const std::filesystem::path& file);

 private:
  Library() = default;
  platform::NativeLibrary library_;
  Api api_{};
};

// Text of a load failure code: unknown, file, format, password, security or page.
std::string last_error_text(unsigned long code);

}  // namespace vt::pdfium

/*
 * Loads the PDFium shared library at run time and fills the Api table with a pointer to each
 * function slide rendering calls. A Library keeps the loaded handle and the table together. open
 * tries one path and binds the names in order, stopping at the first one not found. load tries the
 * given folder first, then the bare name through the system's search. last_error_text turns a
 * document-load failure code into text.
 */
#include "pipeline/slides/pdfium.h"

#include <type_traits>

#include "platform/platform.h"

namespace vt::pdfium {
namespace {

// F is a function-pointer type; the symbol is looked up as the function type it points to. A miss
// records the name and returns false.
template <class F>
bool bind(const platform::NativeLibrary& handle, const char* name, F& slot, std::string& missing) {
  // The slot is assigned before the check, so a missing symbol leaves its slot null.
  slot = handle.get(platform::LibrarySymbol<std::remove_pointer_t<F>>{name});
  if (!slot) {
    missing = name;
    return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Library>> Library::open(const std::filesystem::path& file) {
  std::string loader_error;
  platform::NativeLibrary handle = platform::NativeLibrary::open(file, loader_error);
  // The loader's own text is the error when the file cannot be loaded at all.
  if (!handle.is_loaded()) return Error(loader_error);
  // new is used because the constructor is private and out of make_unique's reach.
  std::unique_ptr<Library> lib(new Library());
  Api& a = lib->api_;
  std::string missing;
  // The && chain stops at the first missing function, so missing names only that one and later
  // slots stay null. All 23 Api members must bind.
  bool ok = bind(handle, "FPDF_InitLibrary", a.InitLibrary, missing) &&
            bind(handle, "FPDF_DestroyLibrary", a.DestroyLibrary, missing) &&
            bind(handle, "FPDF_LoadCustomDocument", a.LoadCustomDocument, missing) &&
            bind(handle, "FPDF_GetLastError", a.GetLastError, missing) &&
            bind(handle, "FPDFDOC_InitFormFillEnvironment", a.InitFormFillEnvironment, missing) &&
            bind(handle, "FPDFDOC_ExitFormFillEnvironment", a.ExitFormFillEnvironment, missing) &&
            bind(handle, "FPDF_GetFormType", a.GetFormType, missing) &&
            bind(handle, "FPDF_GetPageCount", a.GetPageCount, missing) &&
            bind(handle, "FPDF_LoadPage", a.LoadPage, missing) &&
            bind(handle, "FPDF_GetPageWidthF", a.GetPageWidthF, missing) &&
            bind(handle, "FPDF_GetPageHeightF", a.GetPageHeightF, missing) &&
            bind(handle, "FPDFBitmap_CreateEx", a.BitmapCreateEx, missing) &&
            bind(handle, "FPDFBitmap_FillRect", a.BitmapFillRect, missing) &&
            bind(handle, "FPDF_RenderPageBitmap", a.RenderPageBitmap, missing) &&
            bind(handle, "FPDF_FFLDraw", a.FFLDraw, missing) &&
            bind(handle, "FPDFBitmap_GetBuffer", a.BitmapGetBuffer, missing) &&
            bind(handle, "FPDFBitmap_GetStride", a.BitmapGetStride, missing) &&
            bind(handle, "FPDFBitmap_GetWidth", a.BitmapGetWidth, missing) &&
            bind(handle, "FPDFBitmap_GetHeight", a.BitmapGetHeight, missing) &&
            bind(handle, "FPDFBitmap_GetFormat", a.BitmapGetFormat, missing) &&
            bind(handle, "FPDFBitmap_Destroy", a.BitmapDestroy, missing) &&
            bind(handle, "FPDF_ClosePage", a.ClosePage, missing) &&
            bind(handle, "FPDF_CloseDocument", a.CloseDocument, missing);
  if (!ok) return Error(platform::path_to_text(file) + ": missing function " + missing);
  // The handle moves into the library only after every function was found.
  lib->library_ = std::move(handle);
  return lib;
}

Result<std::unique_ptr<Library>> Library::load(const std::filesystem::path& folder) {
  const std::filesystem::path name = platform::path_from_text(platform::kPdfiumLibraryName);
  // The folder attempt's error is dropped: when it fails, the bare-name attempt's result is
  // returned, error included.
  Result<std::unique_ptr<Library>> in_folder = open(folder / name);
  if (in_folder) return in_folder;
  return open(name);
}

std::string last_error_text(unsigned long code) {
  // kErrUnknown and any code not listed both give "unknown error".
  switch (code) {
    case kErrSuccess:
      return "no error";
    case kErrFile:
      return "file not found or could not be opened";
    case kErrFormat:
      return "file not in PDF format or corrupted";
    case kErrPassword:
      return "password required or incorrect password";
    case kErrSecurity:
      return "unsupported security scheme";
    case kErrPage:
      return "page not found or content error";
    case kErrUnknown:
    default:
      return "unknown error";
  }
}

}  // namespace vt::pdfium

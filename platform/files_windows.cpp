#include "platform/files.h"

#include <windows.h>

namespace vt::platform {
namespace {

// Closes a file handle when it goes out of scope unless released.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  int release_and_close() {
    const BOOL ok = CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    return ok ? 0 : static_cast<int>(GetLastError());
  }
};

HANDLE open_for_reading(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE open_for_writing(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int write_all(HANDLE h, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, piece, &written, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    done += written;
  }
  return 0;
}

// Reads `h` to its end, handing each piece to `sink`; returns 0 or the error code.
template <class Sink>
int read_all(HANDLE h, Sink&& sink) {
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) return static_cast<int>(GetLastError());
    if (n == 0) return 0;
    if (int rc = sink(std::string_view(buffer, n))) return rc;
  }
}

}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& out) {
  Handle in{open_for_reading(path)};
  if (in.h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  out.clear();
  return read_all(in.h, [&](std::string_view piece) {
    out.append(piece);
    return 0;
  });
}

int write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  Handle out{open_for_writing(path)};
  if (out.h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  if (int rc = write_all(out.h, bytes)) return rc;
  return out.release_and_close();
}

int make_dir(const std::filesystem::path& path, bool& already_exists) {
  already_exists = false;
  if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
  const DWORD code = GetLastError();
  already_exists = code == ERROR_ALREADY_EXISTS;
  return static_cast<int>(code);
}

int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                      bool& not_regular) {
  not_regular = false;
  Handle in{open_for_reading(from)};
  if (in.h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A folder cannot be opened without backup semantics; it is not a regular file.
    const DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      not_regular = true;
      return ERROR_INVALID_PARAMETER;
    }
    return static_cast<int>(code);
  }
  if (GetFileType(in.h) != FILE_TYPE_DISK) {
    not_regular = true;
    return ERROR_INVALID_PARAMETER;
  }
  Handle out{open_for_writing(to)};
  if (out.h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  if (int rc = read_all(in.h, [&](std::string_view piece) { return write_all(out.h, piece); }))
    return rc;
  return out.release_and_close();
}

}  // namespace vt::platform

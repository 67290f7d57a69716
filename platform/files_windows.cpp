#include "platform/files.h"

#include <windows.h>

#include "platform/temp_files.h"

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
  // A hidden temporary file beside the target, synced, then moved over it in one step.
  temp_files::remove_leftovers(path);
  temp_files::Name name(path);
  Handle out{INVALID_HANDLE_VALUE};
  for (int attempt = 0; out.h == INVALID_HANDLE_VALUE; ++attempt) {
    if (attempt > 0) name.next();
    out.h = CreateFileW(name.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (out.h != INVALID_HANDLE_VALUE) break;
    const DWORD code = GetLastError();
    const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    if (!taken || attempt + 1 == temp_files::kAttempts) return static_cast<int>(code);
  }
  int rc = write_all(out.h, bytes);
  if (rc == 0 && !FlushFileBuffers(out.h)) rc = static_cast<int>(GetLastError());
  // The record itself is not hidden: the attribute goes before the move.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (rc == 0 && !SetFileInformationByHandle(out.h, FileBasicInfo, &basic, sizeof basic)) {
    rc = static_cast<int>(GetLastError());
  }
  if (const int closed = out.release_and_close(); rc == 0) rc = closed;
  if (rc == 0 && !MoveFileExW(name.path().c_str(), path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    rc = static_cast<int>(GetLastError());
  }
  if (rc != 0) DeleteFileW(name.path().c_str());
  return rc;
}

int remove_if_present(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0
                                                                        : static_cast<int>(code);
  }
  const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                          : DeleteFileW(path.c_str());
  return ok ? 0 : static_cast<int>(GetLastError());
}

int make_dir(const std::filesystem::path& path, bool& already_exists) {
  already_exists = false;
  if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
  const DWORD code = GetLastError();
  already_exists = code == ERROR_ALREADY_EXISTS;
  return static_cast<int>(code);
}

int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // CopyFileExW refuses a folder with its own error and copies the attributes with the content.
  if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

namespace temp_files {

unsigned long this_process_id() {
  return GetCurrentProcessId();
}

bool process_running(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace temp_files

}  // namespace vt::platform

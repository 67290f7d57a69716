#include "platform/files.h"

#include <windows.h>

#include <vector>

#include "platform/platform.h"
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

// Opens a file or folder for FlushFileBuffers, which needs write access (and backup semantics for
// a folder); a link (reparse point) is opened itself, never followed.
HANDLE open_for_flush(const std::filesystem::path& path, bool folder) {
  const DWORD flags =
      (folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

int flush_file(const std::filesystem::path& path) {
  Handle file{open_for_flush(path, false)};
  if (file.h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  if (!FlushFileBuffers(file.h)) return static_cast<int>(GetLastError());
  return file.release_and_close();
}

// Moves `from` over `to`; MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
int move_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

// A file system that cannot flush a folder (FAT, many network shares) answers so when the folder
// is opened or flushed; that is no failure: its entries are then as durable as it makes them.
// NTFS flushes them.
bool cannot_flush_folders(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION ||
         code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED;
}

int flush_folder(const std::filesystem::path& path) {
  Handle folder{open_for_flush(path, true)};
  if (folder.h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return cannot_flush_folders(code) ? 0 : static_cast<int>(code);
  }
  if (!FlushFileBuffers(folder.h)) {
    const DWORD code = GetLastError();
    return cannot_flush_folders(code) ? 0 : static_cast<int>(code);
  }
  return folder.release_and_close();
}

// A folder of sync_tree's walk with the sub-folders still to enter.
struct SyncFrame {
  std::filesystem::path dir;
  std::vector<std::filesystem::path> folders;
  size_t next = 0;
};

// Flushes the files of the frame's folder and notes its sub-folders; links are passed over.
int flush_files_of(SyncFrame& frame) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((frame.dir / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(code);
  }
  int rc = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      frame.folders.push_back(frame.dir / name);
    } else {
      rc = flush_file(frame.dir / name);
    }
  } while (rc == 0 && FindNextFileW(search, &found));
  if (rc == 0 && GetLastError() != ERROR_NO_MORE_FILES) rc = static_cast<int>(GetLastError());
  FindClose(search);
  return rc;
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
    const int code = static_cast<int>(GetLastError());
    if (!is_already_exists(code) || attempt + 1 == temp_files::kAttempts) return code;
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
  if (rc == 0) rc = move_durably(name.path(), path);
  if (rc != 0) DeleteFileW(name.path().c_str());
  return rc;
}

int publish_file(const std::filesystem::path& finished, const std::filesystem::path& target) {
  if (const int rc = flush_file(finished); rc != 0) return rc;
  return move_durably(finished, target);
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

int make_dir(const std::filesystem::path& path) {
  return CreateDirectoryW(path.c_str(), nullptr) ? 0 : static_cast<int>(GetLastError());
}

int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // CopyFileExW refuses a folder with its own error and copies the attributes with the content.
  if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

int sync_tree(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 0;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return flush_file(path);
  std::vector<SyncFrame> frames(1);
  frames.back().dir = path;
  if (const int rc = flush_files_of(frames.back()); rc != 0) return rc;
  while (!frames.empty()) {
    SyncFrame& frame = frames.back();
    if (frame.next < frame.folders.size()) {
      SyncFrame child;
      child.dir = frame.folders[frame.next++];
      frames.push_back(std::move(child));
      if (const int rc = flush_files_of(frames.back()); rc != 0) return rc;
      continue;
    }
    if (const int rc = flush_folder(frame.dir); rc != 0) return rc;
    frames.pop_back();
  }
  return 0;
}

int sync_folder(const std::filesystem::path& folder) {
  return flush_folder(folder);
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

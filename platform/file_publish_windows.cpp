#include "platform/file_publish.h"

#include <windows.h>

namespace vt::platform {

int publish_file(const std::filesystem::path& finished, const std::filesystem::path& target) {
  // FlushFileBuffers needs a handle with write access; others may keep the file open meanwhile.
  const HANDLE h = CreateFileW(finished.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  int rc = FlushFileBuffers(h) ? 0 : static_cast<int>(GetLastError());
  if (!CloseHandle(h) && rc == 0) rc = static_cast<int>(GetLastError());
  if (rc != 0) return rc;
  // MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
  if (!MoveFileExW(finished.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}

}  // namespace vt::platform

// Windows test child: a program tree and the application that starts it.
//   shell DIR        writes its process id to DIR\shell, starts "sleeper DIR" with CreateProcessW
//                    as an outside program starts its own children, and sleeps
//   sleeper DIR      writes its process id to DIR\sleeper and sleeps
//   app DIR          the application: starts "shell DIR" through the tool runner and waits
//   app-exit DIR     as app, but returns from main once both ids are written, the runner still
//                    waiting on its thread
// Ids are written to a temporary name and moved into place, so a reader sees them whole.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pipeline/tools/tools.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kSleepMs = 60000;

void record_id(const fs::path& dir, const wchar_t* name) {
  const fs::path temp = dir / (std::wstring(name) + L".tmp");
  std::ofstream(temp) << GetCurrentProcessId();
  MoveFileExW(temp.c_str(), (dir / name).c_str(), MOVEFILE_REPLACE_EXISTING);
}

fs::path self() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n));
}

void start_sleeper(const fs::path& dir) {
  std::wstring line = L"\"" + self().wstring() + L"\" sleeper \"" + dir.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

void run_shell(const fs::path& dir) {
  auto result = vt::run_tool_streaming(self(), {"shell", vt::platform::path_to_text(dir)},
                                       std::nullopt, [](std::string_view) {});
  (void)result.ok();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring mode = argv[1];
  const fs::path dir = argv[2];
  if (mode == L"shell") {
    record_id(dir, L"shell");
    start_sleeper(dir);
    Sleep(kSleepMs);
  } else if (mode == L"sleeper") {
    record_id(dir, L"sleeper");
    Sleep(kSleepMs);
  } else if (mode == L"app") {
    run_shell(dir);
  } else if (mode == L"app-exit") {
    std::thread(run_shell, dir).detach();
    while (!fs::exists(dir / L"shell") || !fs::exists(dir / L"sleeper")) Sleep(5);
    return 0;
  }
  return 0;
}

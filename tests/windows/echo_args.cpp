// Windows test child. With --console: writes whether it has a console window and whether it has
// a console at all ("no window, console" under CREATE_NO_WINDOW).
// Otherwise writes each argument as the C runtime parsed it, as UTF-8, each followed by a NUL.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void write_out(const std::string& bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

std::string utf8(const wchar_t* text) {
  const int length = static_cast<int>(std::wcslen(text));
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"--console") == 0) {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const bool has_console = console != INVALID_HANDLE_VALUE;
    if (has_console) CloseHandle(console);
    write_out(std::string(GetConsoleWindow() == nullptr ? "no window" : "window") +
              (has_console ? ", console" : ", no console"));
    return 0;
  }
  std::string out;
  for (int i = 1; i < argc; ++i) {
    out += utf8(argv[i]);
    out += '\0';
  }
  write_out(out);
  return 0;
}

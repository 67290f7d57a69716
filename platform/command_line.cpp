// Windows command lines, built on every platform so that their rules are tested everywhere.
#include <cstdio>

#include "platform/ascii.h"
#include "platform/process.h"

namespace vt::platform {
namespace {

// ASCII characters that cmd.exe reads as plain text outside quotes.
bool batch_plain(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("#$*+-./:?@\\_").find(c) != std::string_view::npos;
}

// Appends an argument as the C runtime splits a command line: a run of n backslashes before a
// quote, or before the closing quote, becomes 2n. A quote is escaped with a backslash; for
// cmd.exe it is doubled instead, and a % is broken up so that no %NAME% expands.
void append_arg(std::string& line, std::string_view arg, bool quote, bool for_cmd) {
  if (quote) line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') {
        line.append(backslashes, '\\');
        line += for_cmd ? '"' : '\\';
      } else if (for_cmd && c == '%') {
        line += "%%cd:~,";  // expands to nothing
      }
      backslashes = 0;
    }
    line += c;
  }
  if (quote) {
    line.append(backslashes, '\\');
    line += '"';
  }
}

void append_batch_arg(std::string& line, std::string_view arg) {
  bool quote = arg.empty();
  for (char c : arg) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && !batch_plain(c)) quote = true;
  }
  append_arg(line, arg, quote, true);
}

}  // namespace

std::string windows_exit_code_text(uint32_t code) {
  if (code & 0x80000000u) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", code);
    return std::string("exit code: ") + buffer;
  }
  return "exit code: " + std::to_string(code);
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line;
  const auto append = [&line](std::string_view arg, bool force_quotes) {
    const bool quote =
        force_quotes || arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    append_arg(line, arg, quote, false);
  };
  append(program, true);
  for (const std::string& arg : args) {
    line += ' ';
    append(arg, false);
  }
  return line;
}

std::optional<std::string> windows_batch_command_line(std::string_view script,
                                                      const std::vector<std::string>& args) {
  if (script.find('"') != std::string_view::npos || script.ends_with('\\')) return std::nullopt;
  std::string line = "cmd.exe /e:ON /v:OFF /d /c \"\"";
  line.append(script);
  line += '"';
  for (const std::string& arg : args) {
    if (arg.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    line += ' ';
    append_batch_arg(line, arg);
  }
  line += '"';
  return line;
}

bool is_windows_batch_program(std::string_view program) {
  if (program.size() < 4) return false;
  const std::string_view ending = program.substr(program.size() - 4);
  return ascii_iequals(ending, ".cmd") || ascii_iequals(ending, ".bat");
}

}  // namespace vt::platform

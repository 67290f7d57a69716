// The parts of starting and reading programs that are the same on every operating system.
#include "platform/process.h"

#include <utility>

namespace vt::platform {
namespace {

template <typename Char>
bool holds_nul(std::basic_string_view<Char> text) {
  // Char{} is the zero unit, found in either width.
  return text.find(Char{}) != std::basic_string_view<Char>::npos;
}

}  // namespace

// Closes the pipe held before taking the other's.
PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool holds_nul_byte(const ProcessSpec& process) {
  using Native = std::filesystem::path::value_type;
  // The program path and folder are checked in their native width, wchar_t on Windows.
  if (holds_nul<Native>(process.program.native())) return true;
  if (process.cwd && holds_nul<Native>(process.cwd->native())) return true;
  for (const std::string& arg : process.args) {
    if (holds_nul<char>(arg)) return true;
  }
  for (const auto& [name, value] : process.env_changes) {
    // A value of none removes the variable, so only its name is checked.
    if (holds_nul<char>(name) || (value && holds_nul<char>(*value))) return true;
  }
  return false;
}

}  // namespace vt::platform

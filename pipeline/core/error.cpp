/*
 * Turns operating-system and standard-library failure codes into Error values, and joins an
 * error's context chain into one text.
 */
#include "pipeline/core/error.h"

#include <cerrno>

#include "platform/platform.h"

namespace vt {

std::string Error::text() const {
  std::string out;
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i > 0) out += ": ";
    out += chain_[i];
  }
  return out;
}

bool OsError::already_exists() const {
  return platform::is_already_exists(code);
}

Error os_error(int code) {
  return Error(platform::os_error_text(code), OsError{code});
}

Status os_status(int code) {
  if (code != 0) return os_error(code);
  return {};
}

Error error_from(const std::error_code& ec) {
  // Only system and generic codes hold OS numbers, so only they get the OS text and an OsError
  // detail; other categories keep their own message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error(ec.value());
  }
  return Error(ec.message());
}

Error last_os_error() {
  return os_error(errno);
}

}  // namespace vt

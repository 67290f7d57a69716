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

Error os_error(int code) {
  return Error(platform::os_error_text(code));
}

Error last_os_error() {
  return os_error(errno);
}

}  // namespace vt

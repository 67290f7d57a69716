#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vt::platform {
namespace {

// Closes a descriptor when it goes out of scope unless released.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release_and_close() {
    const int rc = ::close(fd);
    fd = -1;
    return rc == 0 ? 0 : errno;
  }
};

int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Reads `fd` to its end, handing each piece to `sink`; returns 0 or errno.
template <class Sink>
int read_all(int fd, Sink&& sink) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int rc = sink(std::string_view(buffer, static_cast<size_t>(n)))) return rc;
  }
}

}  // namespace

int read_whole_file(const std::filesystem::path& path, std::string& out) {
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return errno;
  out.clear();
  return read_all(in.fd, [&](std::string_view piece) {
    out.append(piece);
    return 0;
  });
}

int write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd out{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return errno;
  if (int rc = write_all(out.fd, bytes)) return rc;
  return out.release_and_close();
}

int make_dir(const std::filesystem::path& path, bool& already_exists) {
  already_exists = false;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  already_exists = errno == EEXIST;
  return errno;
}

int copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to,
                      bool& not_regular) {
  not_regular = false;
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return errno;
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) {
    not_regular = true;
    return EINVAL;
  }
  const mode_t mode = info.st_mode & 07777;
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
  if (out.fd < 0) return errno;
  if (int rc = read_all(in.fd, [&](std::string_view piece) { return write_all(out.fd, piece); }))
    return rc;
  if (::fchmod(out.fd, mode) != 0) return errno;
  return out.release_and_close();
}

}  // namespace vt::platform

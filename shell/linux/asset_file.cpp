/*
 * Opens a checked asset without following links. open_in_scope takes resolve_in_scope's answer and
 * walks from "/" to the real root and then down the folders, using descriptors opened with
 * O_NOFOLLOW. It opens the file the same way and checks that it is a regular file. Before handing
 * the descriptor to OpenedAsset, it compares the path the kernel holds for it with the checked
 * path.
 */
#include "shell/linux/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "shell/asset_scope.h"

namespace vt::shell {
namespace {

// Owns at most one descriptor (-1 for none) and closes it on destruction or reset; release hands
// ownership out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// O_PATH opens a folder only to serve as the base for openat, and O_NOFOLLOW makes a component
// that is a link fail.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG check then refuses.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens the folder `path` (absolute, without links) one component at a time.
int open_folder_no_follow(const std::filesystem::path& path) {
  Descriptor dir(::open("/", kFolderFlags));
  for (const auto& part : path.relative_path()) {
    // A failed step leaves -1, and the walk ends there with -1.
    if (dir.get() < 0) return -1;
    if (part.empty()) continue;
    dir.reset(::openat(dir.get(), part.c_str(), kFolderFlags));
  }
  return dir.release();
}

// The path the kernel holds for an open descriptor.
std::optional<std::string> descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
  // A result that fills the whole buffer may be truncated, so it is treated as unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= out.size()) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

OpenedAsset::~OpenedAsset() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<OpenedAsset> open_in_scope(std::string_view requested,
                                         const std::filesystem::path& root) {
  std::optional<ScopedPath> place = resolve_in_scope(requested, root);
  if (!place) return std::nullopt;
  Descriptor dir(open_folder_no_follow(place->real_root));
  // Every component except the last is a folder, opened relative to the previous descriptor.
  for (std::size_t i = 0; i + 1 < place->below.size(); ++i) {
    if (dir.get() < 0) return std::nullopt;
    dir.reset(::openat(dir.get(), place->below[i].c_str(), kFolderFlags));
  }
  if (dir.get() < 0) return std::nullopt;
  Descriptor file(::openat(dir.get(), place->below.back().c_str(), kFileFlags));
  struct stat st {};
  // fstat checks what was actually opened, not the path that was checked earlier.
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  // A folder renamed during the walk leaves the file elsewhere than checked.
  std::filesystem::path real = place->real();
  // A descriptor whose path cannot be read gives none, which never equals the path, so the file is
  // refused.
  if (descriptor_path(file.get()) != real.string()) return std::nullopt;
  // release hands the descriptor to OpenedAsset, so the local guard does not close it.
  return OpenedAsset(file.release(), static_cast<std::uint64_t>(st.st_size), std::move(real));
}

}  // namespace vt::shell

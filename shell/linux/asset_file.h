// Opening a file of the asset scope once, following no link at any step, so that what is sent
// is what the scope check saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace vt::shell {

// An open regular file; the descriptor is closed with it.
class OpenedAsset {
 public:
  OpenedAsset(int fd, std::uint64_t size, std::filesystem::path real)
      : fd_(fd), size_(size), real_(std::move(real)) {}
  ~OpenedAsset();
  OpenedAsset(OpenedAsset&& other) noexcept
      : fd_(other.fd_), size_(other.size_), real_(std::move(other.real_)) {
    other.fd_ = -1;
  }
  OpenedAsset& operator=(OpenedAsset&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(size_, other.size_);
    std::swap(real_, other.real_);
    return *this;
  }
  OpenedAsset(const OpenedAsset&) = delete;
  OpenedAsset& operator=(const OpenedAsset&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // The real path it was opened at.
  const std::filesystem::path& real_path() const { return real_; }

 private:
  int fd_;
  std::uint64_t size_;
  std::filesystem::path real_;
};

// The file `requested` names when it passes the scope check (resolve_in_scope), opened by a walk
// from "/" along its real path with O_NOFOLLOW at every step, the last one also O_NONBLOCK
// (a FIFO never blocks); served only when the descriptor is a regular file whose own path is
// still the checked one. None for anything else, also when a folder or file was swapped for a
// link, a FIFO or something else between the check and the open.
std::optional<OpenedAsset> open_in_scope(std::string_view requested,
                                         const std::filesystem::path& root);

}  // namespace vt::shell

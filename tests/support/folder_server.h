// A loopback HTTP server for tests: serves a folder, plus single files under fixed
// paths, with byte ranges for media.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

class FolderServer {
 public:
  explicit FolderServer(std::filesystem::path root);
  FolderServer(const FolderServer&) = delete;
  FolderServer& operator=(const FolderServer&) = delete;
  ~FolderServer();

  // Serves `file` at the URL path `url_path` ("/runtime/gsap.min.js").
  void add_file(const std::string& url_path, std::filesystem::path file);
  // http://127.0.0.1:<port><url_path>
  std::string url(const std::string& url_path) const;
  // URL paths requested so far, in order.
  std::vector<std::string> requested() const;

 private:
  void accept_loop();
  void answer(int client);

  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> files_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace vt::test

// A loopback HTTP server for tests on 127.0.0.1: fixed answers under set paths (status, body,
// with or without a length, redirects), single files under set paths, and a folder, with byte
// ranges for media. Each connection is answered on a thread of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

// A fixed answer.
struct Route {
  Route(int status_code = 200, std::string body_bytes = "", bool with_length = true,
        std::string redirect_to = "")
      : status(status_code),
        body(std::move(body_bytes)),
        declare_length(with_length),
        location(std::move(redirect_to)) {}
  int status = 200;
  std::string body;
  bool declare_length = true;  // false: no Content-Length, the body ends with the connection
  std::string location;        // set for a redirect: a path on this server
  // Sends the body at about this many bytes a second; 0 sends it as fast as the client reads.
  size_t bytes_per_second = 0;
};

class LoopbackServer {
 public:
  // Fixed answers only; any other path is answered 404.
  LoopbackServer();
  // Also serves the files below `root` at their relative paths.
  explicit LoopbackServer(std::filesystem::path root);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  // Answers `path` (with its query, as requested) with `route`.
  void add(const std::string& path, Route route);
  // Serves `file` at the URL path `url_path` ("/runtime/gsap.min.js").
  void add_file(const std::string& url_path, std::filesystem::path file);
  // http://127.0.0.1:<port><url_path>
  std::string url(const std::string& url_path) const;
  // URL paths requested so far (without query), in order.
  std::vector<std::string> requested() const;
  // How many requests asked for `path` (with its query).
  int hits(const std::string& path) const;

 private:
  void accept_loop();
  void answer(int client);
  void answer_route(int client, const Route& route);
  void answer_file(int client, const std::string& request, const std::string& method,
                   const std::string& target);

  std::optional<std::filesystem::path> root_;
  std::map<std::string, std::shared_ptr<const Route>> routes_;
  std::map<std::string, std::filesystem::path> files_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

}  // namespace vt::test

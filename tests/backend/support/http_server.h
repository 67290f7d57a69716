// A small HTTP/1.1 server on 127.0.0.1 for download tests: fixed routes, one request per
// connection.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vt::test {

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
  std::string location;        // set for a redirect
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void add(const std::string& path, Route route);
  // "http://127.0.0.1:{port}{path}"
  std::string url(const std::string& path) const;
  // How many requests asked for `path`.
  int hits(const std::string& path);

 private:
  void serve();
  void answer(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Route>> routes_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

}  // namespace vt::test

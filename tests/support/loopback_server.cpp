#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace vt::test {
namespace {

std::string content_type(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript";
  if (ext == ".png") return "image/png";
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// False once the client is gone.
bool send_bytes(int client, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void send_all(int client, std::string_view bytes) {
  send_bytes(client, bytes);
}

std::string status_only(const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0) {
    std::abort();
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::LoopbackServer(std::filesystem::path root) : LoopbackServer() {
  std::lock_guard lock(mutex_);
  root_ = std::move(root);
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  thread_.join();
  while (active_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  close(listener_);
}

void LoopbackServer::add(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::make_shared<const Route>(std::move(route));
}

void LoopbackServer::add_file(const std::string& url_path, std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  files_[url_path] = std::move(file);
}

std::string LoopbackServer::url(const std::string& url_path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + url_path;
}

std::vector<std::string> LoopbackServer::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

int LoopbackServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    ++active_;
    std::thread([this, client] {
      answer(client);
      close(client);
      --active_;
    }).detach();
  }
}

void LoopbackServer::answer(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd readable{client, POLLIN, 0};
    if (stopping_ || poll(&readable, 1, 200) < 0) return;
    if (!(readable.revents & (POLLIN | POLLHUP))) continue;
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  std::istringstream head(request);
  std::string method, target;
  head >> method >> target;
  std::shared_ptr<const Route> route;
  bool files = false;
  {
    std::lock_guard lock(mutex_);
    ++hits_[target];
    requested_.push_back(target.substr(0, target.find('?')));
    if (auto it = routes_.find(target); it != routes_.end()) route = it->second;
    files = root_.has_value() || !files_.empty();
  }
  if (route) return answer_route(client, *route);
  if (!files) return answer_route(client, Route(404, "not found"));
  answer_file(client, request, method, target.substr(0, target.find('?')));
}

void LoopbackServer::answer_route(int client, const Route& route) {
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Status\r\n";
  if (!route.location.empty()) head += "Location: " + url(route.location) + "\r\n";
  if (route.declare_length) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  send_all(client, head);
  // Sent in pieces so the client sees several reads; a paced body in twentieths of its rate.
  const size_t rate = route.bytes_per_second;
  const size_t piece = rate == 0 ? 64 * 1024 : std::max<size_t>(rate / 20, 1);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < route.body.size() && !stopping_; i += piece) {
    if (!send_bytes(client, std::string_view(route.body).substr(i, piece))) break;
    if (rate != 0) {
      const double seconds = static_cast<double>(i + piece) / static_cast<double>(rate);
      std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::duration<double>(seconds)));
    }
  }
  shutdown(client, SHUT_WR);
}

void LoopbackServer::answer_file(int client, const std::string& request, const std::string& method,
                                 const std::string& target) {
  if (method != "GET") return send_all(client, status_only("405 Method Not Allowed"));

  std::filesystem::path file;
  std::optional<std::filesystem::path> root;
  {
    std::lock_guard lock(mutex_);
    if (auto it = files_.find(target); it != files_.end()) file = it->second;
    root = root_;
  }
  if (file.empty()) {
    if (!root) return send_all(client, status_only("404 Not Found"));
    // Only plain relative paths inside the root folder.
    if (target.empty() || target[0] != '/' || target.find("..") != std::string::npos) {
      return send_all(client, status_only("403 Forbidden"));
    }
    file = *root / target.substr(1);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in || std::filesystem::is_directory(file)) {
    return send_all(client, status_only("404 Not Found"));
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string body = text.str();

  // "Range: bytes=a-b" or "bytes=a-": answered 206 with that slice.
  size_t from = 0, to = body.size() == 0 ? 0 : body.size() - 1;
  bool ranged = false;
  const size_t range_at = request.find("\r\nRange: bytes=");
  if (range_at != std::string::npos) {
    const size_t value = range_at + 15;
    const size_t dash = request.find('-', value);
    const size_t eol = request.find("\r\n", value);
    if (dash != std::string::npos && dash < eol) {
      from = std::strtoull(request.c_str() + value, nullptr, 10);
      if (dash + 1 < eol) to = std::strtoull(request.c_str() + dash + 1, nullptr, 10);
      if (from >= body.size()) {
        return send_all(client, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                    std::to_string(body.size()) +
                                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
      to = std::min(to, body.size() - 1);
      ranged = true;
    }
  }
  std::string reply = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  reply += "Content-Type: " + content_type(file) + "\r\nAccept-Ranges: bytes\r\n";
  if (ranged) {
    reply += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
             std::to_string(body.size()) + "\r\n";
  }
  const size_t length = body.empty() ? 0 : to - from + 1;
  reply += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  reply.append(body, from, length);
  send_all(client, reply);
}

}  // namespace vt::test

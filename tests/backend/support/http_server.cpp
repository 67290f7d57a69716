#include "tests/backend/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace vt::test {

namespace {

// Loops because send may write fewer bytes than asked; MSG_NOSIGNAL keeps a peer that hung up from
// raising SIGPIPE in the test process, and an error or zero return just drops the rest.
void send_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

HttpServer::HttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started only after port_ is set, since answer builds redirect URLs from it.
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  // serve sees the flag within one 50 ms poll timeout, so join waits at most for that plus any
  // reply in progress.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void HttpServer::add(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  // Adding a path again replaces its route; a reply already holding the old pointer finishes with
  // the old Route.
  routes_[path] = std::make_shared<const Route>(std::move(route));
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int HttpServer::hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  // operator[] inserts a zero count, so a path never requested reads 0.
  return hits_[path];
}

void HttpServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout bounds how long a stop waits; a timeout or failed poll just re-checks stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Clients are answered one after another on this thread, so a long body delays the next
    // connection.
    answer(client);
    ::close(client);
  }
}

void HttpServer::answer(int client) {
  std::string request;
  char buffer[4096];
  // Only the head is read and any request body is ignored; if the peer closes before the blank
  // line, nothing is sent.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // For "GET /a/b HTTP/1.1", start is 4 and the next space is at 8, so path is "/a/b"; a query
  // string stays part of the path.
  const size_t start = request.find(' ') + 1;
  const std::string path = request.substr(start, request.find(' ', start) - start);
  std::shared_ptr<const Route> found;
  {
    std::lock_guard lock(mutex_);
    ++hits_[path];
    auto it = routes_.find(path);
    // Unknown paths are still counted, then answered from a one-off 404 route.
    found = it != routes_.end() ? it->second : std::make_shared<const Route>(404, "not found");
  }
  const Route& route = *found;
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Status\r\n";
  if (!route.location.empty()) head += "Location: " + url(route.location) + "\r\n";
  // Without Content-Length the client can only find the end of the body when the write side is
  // shut down below.
  if (route.declare_length) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  send_all(client, head);
  // Send in pieces so the client sees several reads.
  constexpr size_t kPiece = 64 * 1024;
  // A 150 KiB body goes out as pieces of 64, 64 and 22 KiB.
  for (size_t i = 0; i < route.body.size(); i += kPiece) {
    send_all(client, std::string_view(route.body).substr(i, kPiece));
  }
  ::shutdown(client, SHUT_WR);
}

}  // namespace vt::test

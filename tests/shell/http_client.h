// A raw HTTP/1.1 client for the loopback endpoint: every byte of the request is the test's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace vt::test {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool timed_out = false;  // the answer had not ended when the time given ran out
};

// The status, headers and body of a raw answer; status 0 when its head is incomplete.
inline HttpAnswer parse_answer(const std::string& raw) {
  HttpAnswer answer;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  std::string head = raw.substr(0, end);
  answer.body = raw.substr(end + 4);
  auto line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  answer.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string h = head.substr(pos, e - pos);
    auto colon = h.find(':');
    std::string name = h.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    answer.headers[name] = value;
    pos = e + 2;
  }
  return answer;
}

// A connected socket; a non-zero `timeout` bounds the connect, each send and each receive.
inline int connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (timeout.count() > 0) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000),
               static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the request and reads until the server closes; a zero `timeout` waits for ever.
inline HttpAnswer send_raw(std::uint16_t port, const std::string& request,
                           std::chrono::milliseconds timeout = {}) {
  int fd = connect_loopback(port, timeout);
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  bool timed_out = false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) timed_out = true;
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  HttpAnswer answer = parse_answer(raw);
  answer.timed_out = timed_out;
  return answer;
}

// A client that sends its request and then reads only when told, as a paused media player does:
// it keeps the connection open and stops reading, then reads on.
class PausedReader {
 public:
  PausedReader(std::uint16_t port, const std::string& request) : fd_(connect_loopback(port)) {
    if (fd_ >= 0) ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~PausedReader() { close(); }
  PausedReader(PausedReader&& other) noexcept
      : fd_(other.fd_), received_(std::move(other.received_)), ended_(other.ended_) {
    other.fd_ = -1;
  }
  PausedReader& operator=(PausedReader&&) = delete;
  PausedReader(const PausedReader&) = delete;
  PausedReader& operator=(const PausedReader&) = delete;

  // Reads until `total` bytes (head included) have come, the server closed, or `timeout` ran
  // out; a zero `total` reads to the end. Received bytes are kept only when `keep` is true (the
  // head always), so that a long answer can be counted without holding it.
  void read(std::size_t total, std::chrono::milliseconds timeout, bool keep = true) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    while (fd_ >= 0 && !ended_ && (total == 0 || count_ < total)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
      std::size_t want = sizeof buf;
      if (total != 0) want = std::min(want, total - count_);
      ssize_t n = ::recv(fd_, buf, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;  // closed by the server, or reset
        return;
      }
      if (keep || received_.find("\r\n\r\n") == std::string::npos) {
        received_.append(buf, static_cast<std::size_t>(n));
      }
      count_ += static_cast<std::size_t>(n);
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // What came so far: the head and, where kept, the body.
  HttpAnswer answer() const { return parse_answer(received_); }
  // Bytes received, the head included.
  std::size_t count() const { return count_; }
  bool ended() const { return ended_; }

 private:
  int fd_;
  std::string received_;
  std::size_t count_ = 0;
  bool ended_ = false;
};

inline HttpAnswer get(std::uint16_t port, const std::string& target, const std::string& host,
                      const std::string& extra_headers = {}, const std::string& method = "GET",
                      std::chrono::milliseconds timeout = {}) {
  return send_raw(port,
                  method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra_headers +
                      "Connection: close\r\n\r\n",
                  timeout);
}

}  // namespace vt::test

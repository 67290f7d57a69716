#include "shell/linux/asset_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <vector>

#include "shell/asset_scope.h"
#include "shell/http_range.h"

namespace vt::shell {

struct AssetServer::Shared {
  ScopeRoot root;
  std::string token;
  std::string host;  // the only Host accepted: "127.0.0.1:<port>"
};

namespace {

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr int kReadTimeoutSeconds = 30;
constexpr int kWriteTimeoutSeconds = 60;
constexpr int kBacklog = 64;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string status_line(int status) {
  switch (status) {
    case 200:
      return "HTTP/1.1 200 OK\r\n";
    case 206:
      return "HTTP/1.1 206 Partial Content\r\n";
    case 403:
      return "HTTP/1.1 403 Forbidden\r\n";
    case 405:
      return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 416:
      return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default:
      return "HTTP/1.1 400 Bad Request\r\n";
  }
}

void send_empty(int fd, int status, std::string extra = {}) {
  std::string head = status_line(status) + extra +
                     "Content-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  send_all(fd, head.data(), head.size());
}

bool tokens_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The decoded local path of a request target "/<token>/<encoded path>"; none when the token
// is wrong or the target has another form.
std::optional<std::string> target_path(std::string_view target, std::string_view token) {
  if (auto q = target.find_first_of("?#"); q != std::string_view::npos)
    target = target.substr(0, q);
  if (target.empty() || target.front() != '/') return std::nullopt;
  target.remove_prefix(1);
  auto slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (!tokens_equal(target.substr(0, slash), token)) return std::nullopt;
  return percent_decode(target.substr(slash + 1));
}

void serve_file(int fd, const HttpRequest& req, const std::filesystem::path& file) {
  int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in >= 0) ::close(in);
    send_empty(fd, 403);
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::optional<std::string_view> range_header;
  if (auto it = req.headers.find("range"); it != req.headers.end()) range_header = it->second;
  RangeAnswer range = choose_range(range_header, size);
  if (range.kind == RangeKind::unsatisfiable) {
    ::close(in);
    send_empty(fd, 416,
               "Content-Range: " + content_range(range, size) + "\r\nAccept-Ranges: bytes\r\n");
    return;
  }
  std::uint64_t first = 0;
  std::uint64_t count = size;
  std::string head;
  if (range.kind == RangeKind::partial) {
    first = range.first;
    count = range.last - range.first + 1;
    head = status_line(206) + "Content-Range: " + content_range(range, size) + "\r\n";
  } else {
    head = status_line(200);
  }
  head += "Content-Type: " + std::string(media_type_for(file.string())) + "\r\n";
  head += "Content-Length: " + std::to_string(count) + "\r\n";
  head += "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (!send_all(fd, head.data(), head.size()) || req.method == "HEAD") {
    ::close(in);
    return;
  }
  std::vector<char> buffer(kChunkBytes);
  auto offset = static_cast<off_t>(first);
  while (count > 0) {
    std::size_t want = count < buffer.size() ? static_cast<std::size_t>(count) : buffer.size();
    ssize_t n = ::pread(in, buffer.data(), want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !send_all(fd, buffer.data(), static_cast<std::size_t>(n))) break;
    offset += n;
    count -= static_cast<std::uint64_t>(n);
  }
  ::close(in);
}

void handle_connection(int fd, std::shared_ptr<const AssetServer::Shared> shared) {
  timeval rt{kReadTimeoutSeconds, 0};
  timeval wt{kWriteTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wt, sizeof wt);

  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHeadBytes) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  auto end = head.find("\r\n\r\n");
  std::optional<HttpRequest> req;
  if (end != std::string::npos) req = parse_request_head(std::string_view(head).substr(0, end + 2));
  if (!req) {
    send_empty(fd, 400);
  } else if (auto host = req->headers.find("host");
             host == req->headers.end() || host->second != shared->host) {
    send_empty(fd, 403);
  } else if (req->method != "GET" && req->method != "HEAD") {
    send_empty(fd, 405, "Allow: GET, HEAD\r\n");
  } else {
    auto path = target_path(req->target, shared->token);
    std::optional<std::filesystem::path> root = path ? shared->root() : std::nullopt;
    std::optional<std::filesystem::path> file;
    if (path && root) file = resolve_in_scope(*path, *root);
    if (file) {
      serve_file(fd, *req, *file);
    } else {
      send_empty(fd, 403);
    }
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

std::optional<HttpRequest> parse_request_head(std::string_view head) {
  HttpRequest req;
  auto line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (line.substr(sp2 + 1).substr(0, 5) != "HTTP/" || req.target.empty()) return std::nullopt;
  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    auto e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
    if (h.empty()) break;
    auto colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = lower(h.substr(0, colon));
    if (req.headers.count(name) && name == "host") return std::nullopt;  // two Hosts
    req.headers[name] = std::string(trim(h.substr(colon + 1)));
  }
  return req;
}

std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = device();
    for (int k = 0; k < 8; ++k) {
      token.push_back(kHex[word & 15]);
      word >>= 4;
    }
  }
  return token;
}

Result<std::unique_ptr<AssetServer>> AssetServer::start(ScopeRoot root) {
  std::unique_ptr<AssetServer> server(new AssetServer());
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return last_os_error().context("cannot open the asset endpoint");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    Error e = last_os_error().context("cannot open the asset endpoint");
    ::close(fd);
    return e;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  server->listen_fd_ = fd;
  server->port_ = ntohs(addr.sin_port);
  server->token_ = random_token();
  auto shared = std::make_shared<Shared>();
  shared->root = std::move(root);
  shared->token = server->token_;
  shared->host = "127.0.0.1:" + std::to_string(server->port_);
  server->shared_ = std::move(shared);
  server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
  return server;
}

AssetServer::~AssetServer() {
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void AssetServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) return;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return;
    }
    std::thread(handle_connection, fd, shared_).detach();
  }
}

std::string AssetServer::url_base() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/";
}

std::string AssetServer::url_for(std::string_view path) const {
  return url_base() + percent_encode_component(path);
}

}  // namespace vt::shell

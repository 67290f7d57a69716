#include "shell/linux/asset_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "platform/ascii.h"
#include "shell/asset_scope.h"
#include "shell/http_range.h"
#include "shell/linux/asset_file.h"

namespace vt::shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kChunkBytes = 256 * 1024;
// Most bytes of one answer sent in one turn of a worker, so that fast readers take turns.
constexpr std::uint64_t kTurnBytes = 4 * 1024 * 1024;
// Send buffer of a file answer (the kernel doubles it): what a stalled reader holds in the
// kernel, with the unsent bytes already taken from the file.
constexpr int kSendBufferBytes = 64 * 1024;
constexpr int kBacklog = 256;
constexpr std::size_t kAcceptBurst = 64;  // most connections taken per turn of the loop
constexpr std::size_t kMinHeads = 8;      // the head bound is never lowered below this

// A complete request with the token, waiting for a worker.
struct Job {
  int fd = -1;
  HttpRequest request;
  std::string path;  // decoded
};

// An answer under way: what is left of its head, then `left` bytes of the file from `offset`.
struct Stream {
  int fd = -1;
  OpenedAsset file;
  std::string head;
  std::uint64_t offset = 0;
  std::uint64_t left = 0;
  Clock::time_point progress;  // when bytes last went out
};

// What a worker takes next: a new request or an answer whose socket takes more.
using Work = std::variant<Job, Stream>;

// A connection whose head is still arriving.
struct Pending {
  int fd = -1;
  std::string head;
  Clock::time_point deadline;
};

}  // namespace

struct AssetServer::State {
  ScopeRoot root;
  AssetServerLimits limits;
  std::size_t head_cap = 0;    // limits.heads, lowered to fit the descriptor limit
  std::size_t answer_cap = 0;  // limits.answers, lowered to fit the descriptor limit
  std::string token;
  std::string host;  // the only Host accepted: "127.0.0.1:<port>"
  std::uint16_t port = 0;
  int listen_fd = -1;
  int wake_fd = -1;   // eventfd that wakes the loop: answers handed to it, or the end
  int spare_fd = -1;  // given up to accept and refuse a connection when descriptors run out

  // Everything the threads need is allocated before they start: with no memory left, the
  // loop and the workers refuse and close connections rather than stop.
  std::vector<Pending> pending;  // the loop's, in order of acceptance, so also of deadline
  std::vector<Stream> stalled;   // the loop's: answers waiting for their socket to take more
  std::vector<pollfd> polled;    // the loop's
  std::vector<std::vector<char>> buffers;  // one per worker

  std::mutex mutex;
  std::condition_variable work;
  std::vector<Work> queue;       // oldest first
  std::size_t jobs = 0;          // new requests in the queue, at most limits.waiting
  std::size_t answers = 0;       // jobs and streams anywhere, at most answer_cap
  std::vector<Stream> incoming;  // handed by the workers to the loop
  bool stopping = false;

  std::thread loop;
  std::vector<std::thread> workers;
};

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Sends everything; false when the peer is gone, or, on a non-blocking socket, its buffer full.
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

const char* status_line(int status) {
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
    case 503:
      return "HTTP/1.1 503 Service Unavailable\r\n";
    default:
      return "HTTP/1.1 400 Bad Request\r\n";
  }
}

// Without allocating, so that it also works with no memory left.
void send_empty(int fd, int status, std::string_view extra = {}) {
  char head[512];
  int n = std::snprintf(
      head, sizeof head,
      "%s%.*sContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n",
      status_line(status), static_cast<int>(extra.size()), extra.data());
  if (n > 0) send_all(fd, head, std::min(static_cast<std::size_t>(n), sizeof head - 1));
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

// Answers and closes a connection.
void finish(int fd, int status, std::string_view extra = {}) {
  send_empty(fd, status, extra);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Sends what the socket takes now; how many bytes went, or -1 when the peer is gone.
long send_now(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return -1;
  }
  return static_cast<long>(done);
}

// The answer to a request with the token: a stream to send, or none when it was answered
// (403, 416) here.
std::optional<Stream> begin_answer(AssetServer::State& s, Job& job) {
  std::optional<std::filesystem::path> root = s.root();
  std::optional<OpenedAsset> file =
      root ? open_in_scope(job.path, *root) : std::optional<OpenedAsset>();
  if (!file) {
    send_empty(job.fd, 403);
    return std::nullopt;
  }
  const std::uint64_t size = file->size();
  std::optional<std::string_view> range_header;
  if (auto it = job.request.headers.find("range"); it != job.request.headers.end()) {
    range_header = it->second;
  }
  RangeAnswer range = choose_range(range_header, size);
  if (range.kind == RangeKind::unsatisfiable) {
    send_empty(job.fd, 416,
               "Content-Range: " + content_range(range, size) + "\r\nAccept-Ranges: bytes\r\n");
    return std::nullopt;
  }
  std::uint64_t first = 0;
  std::uint64_t count = size;
  std::string head;
  if (range.kind == RangeKind::partial) {
    first = range.first;
    count = range.last - range.first + 1;
    head = std::string(status_line(206)) + "Content-Range: " + content_range(range, size) + "\r\n";
  } else {
    head = status_line(200);
  }
  head += "Content-Type: " + std::string(media_type_for(file->real_path().string())) + "\r\n";
  head += "Content-Length: " + std::to_string(count) + "\r\n";
  head += "Accept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (job.request.method == "HEAD") count = 0;
  ::setsockopt(job.fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
  return Stream{job.fd, std::move(*file), std::move(head), first, count, Clock::now()};
}

enum class Sent { done, blocked, turn_over, failed };

// Sends the stream on until its socket takes no more, its turn is over or it is done.
Sent pump(Stream& st, std::vector<char>& buffer) {
  if (!st.head.empty()) {
    long n = send_now(st.fd, st.head.data(), st.head.size());
    if (n < 0) return Sent::failed;
    st.head.erase(0, static_cast<std::size_t>(n));
    if (!st.head.empty()) return Sent::blocked;
    st.progress = Clock::now();
  }
  std::uint64_t turn = kTurnBytes;
  while (st.left > 0) {
    if (turn == 0) return Sent::turn_over;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({st.left, buffer.size(), turn}));
    ssize_t got = ::pread(st.file.fd(), buffer.data(), want, static_cast<off_t>(st.offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Sent::failed;  // the file shrank or cannot be read
    long n = send_now(st.fd, buffer.data(), static_cast<std::size_t>(got));
    if (n < 0) return Sent::failed;
    if (n > 0) {
      const auto sent = static_cast<std::uint64_t>(n);
      st.offset += sent;
      st.left -= sent;
      turn -= std::min(turn, sent);
      st.progress = Clock::now();
    }
    if (n < got) return Sent::blocked;
  }
  return Sent::done;
}

void wake_loop(AssetServer::State& s) {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(s.wake_fd, &one, sizeof one);
}

// Ends an answer that holds one of the answer places: closed after what was sent, or reset,
// which drops what the kernel still holds for a reader that stopped.
void end_answer(AssetServer::State& s, int fd, bool reset) {
  {
    // Before the reader sees the end, so that its next request finds the place free.
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.answers;
  }
  if (reset) {
    linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  } else {
    ::shutdown(fd, SHUT_WR);
  }
  ::close(fd);
}

// A worker: takes new requests and answers whose sockets take more, oldest first, and sends
// each as far as its socket takes without waiting; a stalled one goes to the loop.
void work(AssetServer::State& s, std::size_t id) {
  std::vector<char>& buffer = s.buffers[id];
  for (;;) {
    Work item;
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.work.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
      if (s.stopping) return;
      item = std::move(s.queue.front());
      s.queue.erase(s.queue.begin());
      if (std::holds_alternative<Job>(item)) --s.jobs;
    }
    const int fd = std::visit([](const auto& w) { return w.fd; }, item);
    Sent sent = Sent::failed;
    try {
      std::optional<Stream> stream;
      if (Job* job = std::get_if<Job>(&item)) {
        stream = begin_answer(s, *job);
      } else {
        stream = std::move(std::get<Stream>(item));
      }
      sent = stream ? pump(*stream, buffer) : Sent::done;
      if (sent == Sent::blocked || sent == Sent::turn_over) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (sent == Sent::blocked) {
          s.incoming.push_back(std::move(*stream));
        } else {
          s.queue.push_back(std::move(*stream));
          s.work.notify_one();
        }
      }
    } catch (const std::exception&) {
      sent = Sent::failed;  // out of memory for this one answer
    }
    if (sent == Sent::blocked) {
      wake_loop(s);
    } else if (sent != Sent::turn_over) {
      end_answer(s, fd, sent == Sent::failed);
    }
  }
}

// Resets the answer whose reader has taken nothing for the longest time; false when none is
// stalled.
bool drop_longest_stalled(AssetServer::State& s) {
  if (s.stalled.empty()) return false;
  auto oldest =
      std::min_element(s.stalled.begin(), s.stalled.end(),
                       [](const Stream& a, const Stream& b) { return a.progress < b.progress; });
  const int fd = oldest->fd;
  s.stalled.erase(oldest);
  end_answer(s, fd, true);
  return true;
}

// A complete head: refused here unless it carries the token, else queued for a worker. At the
// answer bound the answer stalled the longest makes room.
void take_head(AssetServer::State& s, int fd, const std::string& head) try {
  auto end = head.find("\r\n\r\n");
  std::optional<HttpRequest> req = parse_request_head(std::string_view(head).substr(0, end + 2));
  if (!req) return finish(fd, 400);
  if (auto host = req->headers.find("host"); host == req->headers.end() || host->second != s.host)
    return finish(fd, 403);
  if (req->method != "GET" && req->method != "HEAD") return finish(fd, 405, "Allow: GET, HEAD\r\n");
  std::optional<std::string> path = target_path(req->target, s.token);
  if (!path) return finish(fd, 403);
  for (bool room_made = false;; room_made = true) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.jobs >= s.limits.waiting) break;
      if (s.answers < s.answer_cap) {
        s.queue.push_back(Job{fd, std::move(*req), std::move(*path)});
        ++s.jobs;
        ++s.answers;
        s.work.notify_one();
        return;
      }
    }
    if (room_made || !drop_longest_stalled(s)) break;
  }
  finish(fd, 503);
} catch (const std::exception&) {
  finish(fd, 503);  // no memory for this request
}

enum class HeadState { more, complete, broken };

HeadState read_head(Pending& p) try {
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
    if (n > 0) {
      std::size_t from = p.head.size() < 3 ? 0 : p.head.size() - 3;
      p.head.append(buf, static_cast<std::size_t>(n));
      if (p.head.find("\r\n\r\n", from) != std::string::npos) return HeadState::complete;
      if (p.head.size() > kMaxHeadBytes) return HeadState::broken;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeadState::more;
    return HeadState::broken;  // closed or failed before the blank line
  }
} catch (const std::exception&) {
  return HeadState::broken;  // no memory for a longer head
}

// Takes new connections; at the bound the oldest connection still sending its head is refused.
// At most half the bound per turn, so that a connection has a turn to send its head in.
void accept_connections(AssetServer::State& s, std::vector<Pending>& pending) {
  const std::size_t burst = std::clamp<std::size_t>(s.head_cap / 2, 1, kAcceptBurst);
  for (std::size_t k = 0; k < burst; ++k) {
    int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;
      // Out of descriptors: hold fewer heads from now on, leaving some for the workers' files.
      if (!pending.empty()) {
        s.head_cap = std::max(kMinHeads, pending.size() - pending.size() / 4);
        do {
          finish(pending.front().fd, 503);
          pending.erase(pending.begin());
        } while (pending.size() >= s.head_cap);
        continue;
      }
      // Nothing to give up: take the newcomer on the spare descriptor and refuse it.
      if (s.spare_fd >= 0) {
        ::close(s.spare_fd);
        int refused = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (refused >= 0) finish(refused, 503);
        s.spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (refused >= 0) continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    Pending fresh{fd, {}, Clock::now() + s.limits.head_deadline};
    // A head that came with the connection is taken at once, before anything can push it out.
    HeadState state = read_head(fresh);
    if (state == HeadState::complete) {
      take_head(s, fd, fresh.head);
      continue;
    }
    if (state == HeadState::broken) {
      finish(fd, 400);
      continue;
    }
    if (pending.size() >= s.head_cap) {
      finish(pending.front().fd, 503);
      pending.erase(pending.begin());
    }
    pending.push_back(std::move(fresh));
  }
}

// The loop: reads every pending head as it arrives, ends heads past their deadline, hands a
// stalled answer back to the workers once its socket takes more, accepts.
void run_loop(AssetServer::State& s) {
  std::vector<Pending>& pending = s.pending;
  std::vector<Stream>& stalled = s.stalled;
  std::vector<pollfd>& polled = s.polled;
  for (;;) {
    try {
      polled.clear();
      polled.push_back({s.wake_fd, POLLIN, 0});
      polled.push_back({s.listen_fd, POLLIN, 0});
      for (const Pending& p : pending) polled.push_back({p.fd, POLLIN, 0});
      for (const Stream& st : stalled) polled.push_back({st.fd, POLLOUT, 0});
      int timeout = -1;
      if (!pending.empty()) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(pending.front().deadline - Clock::now());
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
      }
      if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(s.wake_fd, &count, sizeof count);
      }
      const std::size_t first_stalled = 2 + pending.size();
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stopping) break;
        // From the back, so that taking one out leaves the earlier ones in place. A socket that
        // failed goes too: the worker's send sees it.
        for (std::size_t i = stalled.size(); i-- > 0;) {
          if (polled[first_stalled + i].revents == 0) continue;
          s.queue.push_back(std::move(stalled[i]));
          stalled.erase(stalled.begin() + static_cast<std::ptrdiff_t>(i));
          s.work.notify_one();
        }
        for (Stream& st : s.incoming) stalled.push_back(std::move(st));
        s.incoming.clear();
      }
      for (std::size_t i = pending.size(); i-- > 0;) {
        if (polled[i + 2].revents == 0) continue;
        HeadState state = read_head(pending[i]);
        if (state == HeadState::more) continue;
        Pending p = std::move(pending[i]);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        if (state == HeadState::complete) {
          take_head(s, p.fd, p.head);
        } else {
          finish(p.fd, 400);
        }
      }
      const auto now = Clock::now();
      while (!pending.empty() && pending.front().deadline <= now) {
        finish(pending.front().fd, 400);
        pending.erase(pending.begin());
      }
      if (polled[1].revents != 0) accept_connections(s, pending);
    } catch (const std::exception&) {
      // Out of memory: what was taken stays, the next turn tries again.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void stop(AssetServer::State& s) {
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.work.notify_all();
  if (s.wake_fd >= 0) wake_loop(s);
  if (s.loop.joinable()) s.loop.join();
  for (std::thread& t : s.workers) {
    if (t.joinable()) t.join();
  }
  for (const Pending& p : s.pending) ::close(p.fd);
  for (const Work& w : s.queue) ::close(std::visit([](const auto& x) { return x.fd; }, w));
  for (const auto* streams : {&s.stalled, &s.incoming}) {
    for (const Stream& st : *streams) ::close(st.fd);
  }
  s.pending.clear();
  s.queue.clear();
  s.stalled.clear();
  s.incoming.clear();
  for (int fd : {s.listen_fd, s.wake_fd, s.spare_fd}) {
    if (fd >= 0) ::close(fd);
  }
  s.listen_fd = s.wake_fd = s.spare_fd = -1;
}

// `wanted`, lowered to a `share` of the process's descriptor limit.
std::size_t descriptor_cap(std::size_t wanted, std::size_t share) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return wanted;
  return std::clamp<std::size_t>(static_cast<std::size_t>(files.rlim_cur / share), 1,
                                 std::max<std::size_t>(wanted, 1));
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
    std::string name = platform::ascii_lower(h.substr(0, colon));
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

AssetServer::AssetServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<AssetServer>> AssetServer::start(ScopeRoot root, AssetServerLimits limits) {
  auto s = std::make_unique<State>();
  s->root = std::move(root);
  s->limits = limits;
  s->limits.workers = std::max<std::size_t>(limits.workers, 1);
  s->head_cap = descriptor_cap(limits.heads, 4);
  s->answer_cap = descriptor_cap(limits.answers, 8);
  std::unique_ptr<AssetServer> server(new AssetServer(std::move(s)));
  State& st = *server->state_;

  st.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (st.listen_fd < 0) return last_os_error().context("cannot open the asset endpoint");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(st.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(st.listen_fd, kBacklog) != 0) {
    return last_os_error().context("cannot open the asset endpoint");
  }
  socklen_t len = sizeof addr;
  ::getsockname(st.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  st.port = ntohs(addr.sin_port);
  st.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (st.wake_fd < 0) return last_os_error().context("cannot open the asset endpoint");
  st.spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  st.token = random_token();
  st.host = "127.0.0.1:" + std::to_string(st.port);
  st.pending.reserve(st.head_cap + 1);
  st.polled.reserve(st.head_cap + st.answer_cap + 3);
  st.queue.reserve(st.limits.waiting + st.answer_cap);
  st.stalled.reserve(st.answer_cap);
  st.incoming.reserve(st.answer_cap);
  st.buffers.assign(st.limits.workers, std::vector<char>(kChunkBytes));
  try {
    for (std::size_t i = 0; i < st.limits.workers; ++i) {
      st.workers.emplace_back(work, std::ref(st), i);
    }
    st.loop = std::thread(run_loop, std::ref(st));
  } catch (const std::system_error& e) {
    return Error(e.what()).context("cannot open the asset endpoint");
  }
  return server;
}

AssetServer::~AssetServer() {
  stop(*state_);
}

std::uint16_t AssetServer::port() const {
  return state_->port;
}

const std::string& AssetServer::token() const {
  return state_->token;
}

std::string AssetServer::url_base() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/" + state_->token + "/";
}

std::string AssetServer::url_for(std::string_view path) const {
  return url_base() + percent_encode_component(path);
}

}  // namespace vt::shell

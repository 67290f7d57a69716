// The asset endpoint against hostile input: files swapped between the scope check and the open,
// floods of idle and trickling connections (also with few descriptors or little memory left),
// heads that never end, readers that stop reading, and more complete requests than the workers
// can take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/asset_scope.h"
#include "shell/linux/asset_server.h"
#include "tests/shell/http_client.h"
#include "tests/support/faults.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vt::shell::AssetServer;
using vt::shell::percent_encode_component;
using vt::test::get;
using vt::test::HttpAnswer;
using vt::test::PausedReader;
using Clock = std::chrono::steady_clock;

constexpr auto kAnswerWait = 3s;  // an answer not ended by then counts as hung

struct Endpoint {
  std::uint16_t port = 0;
  std::string token;
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string target(const fs::path& p) const {
    return "/" + token + "/" + percent_encode_component(p.string());
  }
  HttpAnswer fetch(const fs::path& p, std::chrono::milliseconds wait = kAnswerWait,
                   const std::string& extra = {}) const {
    return get(port, target(p), host(), extra, "GET", wait);
  }
  std::string request(const fs::path& p, const std::string& extra = {}) const {
    return "GET " + target(p) + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra +
           "Connection: close\r\n\r\n";
  }
};

// Bytes that differ with their position, so that a wrong offset shows.
std::string pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::mt19937 gen(seed);
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

std::string range(std::size_t first, std::size_t last) {
  return "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
}

// ---- a folder swapped for a link, a file swapped for a FIFO --------------------------------

// Whether two names in `folder` can be exchanged in one step (renameat2 RENAME_EXCHANGE).
bool exchanges_names(const fs::path& folder) {
  const fs::path a = folder / ".exchange-a", b = folder / ".exchange-b";
  fs::create_directory(a);
  fs::create_directory(b);
  const bool exchanged =
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
  fs::remove(a);
  fs::remove(b);
  return exchanged;
}

TEST(AssetServerRace, SwapsAfterTheCheckServeNothingFromOutsideAndNeverHang) {
  vt::test::TempDir dir;
  // The swaps exchange two names in one step; where the temporary folder's file system cannot,
  // the test's folder becomes a tmpfs (mounted as root), which can.
  std::optional<vt::test::SmallTmpfs> disk;
  if (!exchanges_names(dir.path())) disk.emplace(dir.path(), size_t{64} << 20);
  if (!exchanges_names(dir.path())) GTEST_SKIP() << "the file system cannot exchange names";
  const fs::path root = dir / "Documents" / "Vantorel";
  const fs::path proj = root / "proj";
  dir.write("Documents/Vantorel/proj/d/f.txt", "INSIDE");
  dir.write("outside/f.txt", "SECRET");
  fs::create_directory_symlink(dir / "outside", proj / "alt");
  dir.write("Documents/Vantorel/proj/p.bin", "REGULAR");
  ASSERT_EQ(::mkfifo((proj / "q").c_str(), 0644), 0);
  auto server = AssetServer::start([root] { return std::optional<fs::path>(root); });
  ASSERT_TRUE(server);
  const Endpoint at{(*server)->port(), (*server)->token()};

  // Both names flip between a real folder and a link to the outside folder, and between a
  // regular file and a FIFO, as fast as the system allows.
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop) {
      ::renameat2(AT_FDCWD, (proj / "d").c_str(), AT_FDCWD, (proj / "alt").c_str(),
                  RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, (proj / "p.bin").c_str(), AT_FDCWD, (proj / "q").c_str(),
                  RENAME_EXCHANGE);
      ++swaps;
    }
  });
  struct Counts {
    std::atomic<long> inside{0}, outside{0}, refused{0}, hung{0}, other{0};
  } folder, fifo;
  const auto until = Clock::now() + 10s;
  auto ask = [&](const fs::path& file, const char* inside_body, Counts& counts) {
    while (Clock::now() < until) {
      HttpAnswer a = at.fetch(file);
      if (a.timed_out) {
        ++counts.hung;
      } else if (a.status == 200 && a.body == inside_body) {
        ++counts.inside;
      } else if (a.status == 200 && a.body == "SECRET") {
        ++counts.outside;
      } else if (a.status == 403) {
        ++counts.refused;
      } else {
        ++counts.other;
      }
    }
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back(ask, proj / "d" / "f.txt", "INSIDE", std::ref(folder));
    clients.emplace_back(ask, proj / "p.bin", "REGULAR", std::ref(fifo));
  }
  for (auto& t : clients) t.join();
  stop = true;
  swapper.join();

  std::printf(
      "[ counts ] swaps %ld; folder/link: %ld inside, %ld outside, %ld refused, %ld hung, "
      "%ld other; file/FIFO: %ld served, %ld refused, %ld hung, %ld other\n",
      swaps.load(), folder.inside.load(), folder.outside.load(), folder.refused.load(),
      folder.hung.load(), folder.other.load(), fifo.inside.load(), fifo.refused.load(),
      fifo.hung.load(), fifo.other.load());
  EXPECT_EQ(folder.outside, 0);
  EXPECT_EQ(folder.hung + fifo.hung, 0);
  EXPECT_EQ(folder.other + fifo.other + fifo.outside, 0);
  // The race was run: both states were met on both names.
  EXPECT_GT(folder.inside, 0);
  EXPECT_GT(folder.refused, 0);
  EXPECT_GT(fifo.inside, 0);
  EXPECT_GT(fifo.refused, 0);

  // Once the swapping stops, the endpoint answers as before.
  if (fs::is_symlink(proj / "d")) {
    ::renameat2(AT_FDCWD, (proj / "d").c_str(), AT_FDCWD, (proj / "alt").c_str(), RENAME_EXCHANGE);
  }
  EXPECT_EQ(at.fetch(proj / "d" / "f.txt").body, "INSIDE");
}

// ---- floods, against the endpoint in a process of its own -----------------------------------

// The child program with pipes to its standard input and output.
class ServerChild {
 public:
  explicit ServerChild(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> all = {VT_ASSET_SERVER_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    std::istringstream first(read_line());
    first >> endpoint_.port >> endpoint_.token;
  }
  ~ServerChild() {
    if (pid_ > 0 && alive()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  const Endpoint& endpoint() const { return endpoint_; }
  // The descriptors the child holds open.
  long descriptors() const {
    std::error_code ec;
    auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec);
    return ec ? -1 : std::distance(it, fs::directory_iterator());
  }
  bool alive() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return !exited_;
  }
  // Ends the child through its standard input; its last line, or "" when it did not end well.
  std::string finish() {
    ::close(in_);
    in_ = -1;
    std::string last = read_line();
    int status = status_;
    if (!exited_) ::waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? last : "";
  }

 private:
  std::string read_line() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  int status_ = 0;
  Endpoint endpoint_;
};

int connect_nonblocking(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct FloodCounts {
  long opened = 0;  // connections opened by the attacker, reopened ones included
  long closed_by_server = 0;
  long legit = 0, legit_ok = 0;
  long legit_refused = 0;  // answered 503: the request came in at a bound
  std::string failed;      // the status of each other request not answered (0: no answer in time)
  double slowest_ms = 0;
};

// Keeps `connections` connections open for `length`: half of them idle, half sending a head
// that never ends, one byte per connection every 100 ms; one the server closes is opened
// again. Meanwhile asks for `file` one request after another.
FloodCounts flood(const Endpoint& at, const fs::path& file, const std::string& body,
                  int connections, std::chrono::milliseconds length) {
  FloodCounts counts;
  std::atomic<bool> stop{false};
  std::thread attacker([&] {
    const std::string trickle = "GET /" + at.token + "/x HTTP/1.1\r\nHost: " + at.host() +
                                "\r\nX-Filler: " + std::string(1 << 16, 'a');
    std::vector<int> fds(static_cast<std::size_t>(connections), -1);
    std::vector<std::size_t> sent(fds.size(), 0);
    while (!stop) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0) {
          fds[i] = connect_nonblocking(at.port);
          sent[i] = 0;
          if (fds[i] >= 0) ++counts.opened;
          continue;
        }
        bool closed = false;
        pollfd p{fds[i], POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR))) closed = true;
        if (!closed && i % 2 == 1) {
          ssize_t n = ::send(fds[i], trickle.data() + sent[i] % trickle.size(), 1, MSG_NOSIGNAL);
          if (n == 1) ++sent[i];
          if (n < 0 && errno != EAGAIN && errno != ENOTCONN) closed = true;
        }
        if (closed) {
          ::close(fds[i]);
          fds[i] = -1;
          ++counts.closed_by_server;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  });
  std::this_thread::sleep_for(300ms);  // the flood is up before the first request
  const auto until = Clock::now() + length;
  while (Clock::now() < until) {
    const auto begin = Clock::now();
    HttpAnswer a = at.fetch(file, 5000ms);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    ++counts.legit;
    if (a.status == 200 && a.body == body) {
      ++counts.legit_ok;
    } else if (a.status == 503) {
      ++counts.legit_refused;
    } else {
      counts.failed += " " + std::to_string(a.status);
    }
    counts.slowest_ms = std::max(counts.slowest_ms, ms);
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  attacker.join();
  return counts;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(AssetServerFlood, LegitimateRequestsAreAnsweredAndTheProcessLives) {
  constexpr int kConnections = 2000;
  if (!vt::test::raise_open_files(kConnections + 500)) {
    GTEST_SKIP() << "too few descriptors for the flood, and the ceiling cannot be raised";
  }
  vt::test::TempDir dir;
  const fs::path file = dir.write("Documents/Vantorel/p/slide-001.png", "PNGDATA");
  const std::string root = (dir / "Documents" / "Vantorel").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"default bounds", {root}},
      // Far fewer descriptors than connections, most of them used by the rest of the process.
      {"64 descriptors, 24 of them free", {root, "--files", "64", "--spare-files", "24"}},
      // No room for a thread stack per connection.
      {"64 MiB of address space to spare", {root, "--memory-headroom-mb", "64"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (sanitized() && c.args.size() > 1 && c.args[1] == "--memory-headroom-mb") continue;
    ServerChild child(c.args);
    ASSERT_NE(child.endpoint().port, 0);
    FloodCounts counts = flood(child.endpoint(), file, "PNGDATA", kConnections, 2500ms);
    const bool alive = child.alive();
    HttpAnswer after = child.endpoint().fetch(file);
    const std::string stats = child.finish();
    std::printf(
        "[ counts ] %s: %ld attacker connections opened, %ld closed by the server; "
        "%ld of %ld requests answered, %ld refused, slowest %.0f ms; alive %d; %s\n",
        c.name, counts.opened, counts.closed_by_server, counts.legit_ok, counts.legit,
        counts.legit_refused, counts.slowest_ms, alive, stats.c_str());
    EXPECT_TRUE(alive);
    EXPECT_GE(counts.opened, kConnections);
    EXPECT_GT(counts.legit, 0);
    // A request whose head has not arrived when a bound is reached cannot be told from the flood
    // and may be refused (seen on two loaded cores: 1 in 65 with 24 free descriptors); none may
    // go unanswered, and nearly all are served.
    EXPECT_EQ(counts.failed, "") << "not answered";
    EXPECT_GE(counts.legit_ok * 10, counts.legit * 9) << counts.legit_refused << " refused";
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(stats, "") << "the child did not end by itself";
  }
}

// ---- readers that stop reading ---------------------------------------------------------------

// Readers that take the first bytes of a large answer and then stop, as a paused player does,
// beside a player that asks for slide images and byte ranges of the video, pauses, seeks and
// plays on. Every request of the player is answered at once; a stalled reader reads its answer
// through when it resumes.
TEST(AssetServerStall, StalledReadersHoldNoWorkerWhileThePlayerIsAnswered) {
  constexpr rlim_t kFiles = 4096;  // the child's descriptor limit: room for 256 answers
  if (!vt::test::raise_open_files(1024, kFiles)) {
    GTEST_SKIP() << "the descriptor ceiling is below the child's and cannot be raised";
  }
  vt::test::TempDir dir;
  const std::string video = pattern(8 << 20, 1);
  const std::string big = pattern(32 << 20, 2);  // far more than the socket buffers take
  const fs::path video_file = dir.write("Documents/Vantorel/p/hf/renders/final.mp4", video);
  const fs::path big_file = dir.write("Documents/Vantorel/q/hf/renders/final.mp4", big);
  const fs::path slide = dir.write("Documents/Vantorel/p/work/slides/slide-001.png", "PNGDATA");
  const std::string root = (dir / "Documents" / "Vantorel").string();

  for (int stalled_count : {8, 200}) {
    SCOPED_TRACE(std::to_string(stalled_count) + " stalled readers");
    ServerChild child({root, "--files", std::to_string(kFiles)});
    const Endpoint& at = child.endpoint();
    ASSERT_NE(at.port, 0);
    const long idle_descriptors = child.descriptors();
    std::vector<PausedReader> stalled;
    const auto settle = Clock::now() + 3s;  // for all of them together
    for (int i = 0; i < stalled_count; ++i) {
      stalled.emplace_back(at.port, at.request(big_file, i % 2 ? range(0, big.size() - 1) : ""));
      stalled.back().read(64 << 10, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::max(settle - Clock::now(), Clock::duration{})));
    }

    double slowest_ms = 0;
    int answered = 0, asked = 0;
    auto ask = [&](const fs::path& file, const std::string& extra, const std::string& expected,
                   int status) {
      const auto begin = Clock::now();
      HttpAnswer a = at.fetch(file, kAnswerWait, extra);
      slowest_ms = std::max(
          slowest_ms, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      ++asked;
      EXPECT_FALSE(a.timed_out) << extra;
      EXPECT_EQ(a.status, status) << extra;
      if (a.status == status && a.body == expected) ++answered;
    };
    for (int k = 0; k < 12; ++k) {
      const std::size_t first =
          static_cast<std::size_t>(k) * 613'417 % (video.size() - (256 << 10));
      ask(video_file, range(first, first + (256 << 10) - 1), video.substr(first, 256 << 10), 206);
      if (k % 4 == 0) ask(slide, "", "PNGDATA", 200);
    }
    // The player pauses in a long answer, seeks by a new range request, and plays on in both.
    PausedReader paused(at.port, at.request(video_file, range(0, video.size() - 1)));
    paused.read(1 << 20, kAnswerWait);
    ask(video_file, range(6 << 20, (7 << 20) - 1), video.substr(6 << 20, 1 << 20), 206);
    PausedReader seek(at.port, at.request(video_file, range(4 << 20, video.size() - 1)));
    seek.read(0, 10s);
    paused.read(0, 10s);
    EXPECT_EQ(paused.answer().status, 206);
    EXPECT_TRUE(paused.answer().body == video);
    EXPECT_EQ(seek.answer().status, 206);
    EXPECT_TRUE(seek.answer().body == video.substr(4 << 20));

    // The first and the last stalled reader resume and read their answers through.
    for (PausedReader* r : {&stalled.front(), &stalled.back()}) {
      r->read(0, 20s);
      EXPECT_TRUE(r->ended());
      EXPECT_TRUE(r->answer().body == big) << r->answer().body.size() << " bytes";
    }
    const bool alive = child.alive();
    const long held_descriptors = child.descriptors();
    // The readers go away without reading on: their answers are dropped, nothing stays open.
    stalled.clear();
    long left_descriptors = child.descriptors();
    for (int i = 0; i < 50 && left_descriptors != idle_descriptors; ++i) {
      std::this_thread::sleep_for(100ms);
      left_descriptors = child.descriptors();
    }
    HttpAnswer after = at.fetch(slide);
    const std::string stats = child.finish();
    std::printf(
        "[ counts ] %d stalled readers: %d of %d requests answered, slowest %.0f ms; "
        "descriptors idle %ld, stalled %ld, after %ld; alive %d; %s\n",
        stalled_count, answered, asked, slowest_ms, idle_descriptors, held_descriptors,
        left_descriptors, alive, stats.c_str());
    EXPECT_EQ(answered, asked);
    EXPECT_EQ(left_descriptors, idle_descriptors);
    EXPECT_TRUE(alive);
    EXPECT_EQ(after.body, "PNGDATA");
    EXPECT_NE(stats, "") << "the child did not end by itself";
  }
}

// ---- the bounds themselves, with small limits ------------------------------------------------

class AssetServerBounds : public ::testing::Test {
 protected:
  // `lookup` runs before each look-up of the allowed folder, on the thread that answers.
  void start(vt::shell::AssetServerLimits limits, std::function<void()> lookup = {}) {
    root_ = dir_ / "Documents" / "Vantorel";
    dir_.write("Documents/Vantorel/p/a.png", "PNGDATA");
    auto server = AssetServer::start(
        [r = root_, lookup] {
          if (lookup) lookup();
          return std::optional<fs::path>(r);
        },
        limits);
    ASSERT_TRUE(server);
    server_ = std::move(*server);
    at_ = {server_->port(), server_->token()};
  }
  vt::test::TempDir dir_;
  fs::path root_;
  std::unique_ptr<AssetServer> server_;
  Endpoint at_;
};

TEST_F(AssetServerBounds, AHeadThatNeverEndsIsCutAtItsDeadline) {
  vt::shell::AssetServerLimits limits;
  limits.head_deadline = 1000ms;
  start(limits);
  int fd = connect_nonblocking(at_.port);
  ASSERT_GE(fd, 0);
  // One byte every 100 ms for up to 8 s: each byte would have restarted a per-read time-out.
  const std::string head = "GET /" + at_.token + "/x HTTP/1.1\r\nX-Filler: " + std::string(80, 'a');
  std::string answer;
  std::size_t sent = 0;
  for (; sent < head.size() && answer.empty(); ++sent) {
    std::this_thread::sleep_for(100ms);
    ::send(fd, head.data() + sent, 1, MSG_NOSIGNAL);
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) answer.assign(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
  EXPECT_LT(sent, head.size());
  EXPECT_EQ(at_.fetch(root_ / "p" / "a.png").body, "PNGDATA");
}

TEST_F(AssetServerBounds, AtTheHeadBoundTheOldestHeadIsRefusedForANewConnection) {
  vt::shell::AssetServerLimits limits;
  limits.heads = 8;
  start(limits);
  auto answered = [](int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return std::string();
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("closed");
  };
  std::vector<int> idle;
  for (int i = 0; i < 9; ++i) {
    idle.push_back(connect_nonblocking(at_.port));
    std::this_thread::sleep_for(50ms);  // accepted in this order
  }
  // The ninth made the first one go, with 503; the others wait on.
  EXPECT_EQ(answered(idle[0], 2000ms).rfind("HTTP/1.1 503 ", 0), 0u);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(answered(idle[i], 0ms), "") << i;
  // A request at the bound is answered. Its head may reach the server a moment after the
  // connection was accepted, and then it pushes out the oldest waiting head: at most that one.
  EXPECT_EQ(at_.fetch(root_ / "p" / "a.png").body, "PNGDATA");
  const std::string oldest = answered(idle[1], 100ms);
  EXPECT_TRUE(oldest.empty() || oldest.rfind("HTTP/1.1 503 ", 0) == 0) << oldest;
  for (int i = 2; i < 9; ++i) EXPECT_EQ(answered(idle[i], 100ms), "") << i;
  for (int fd : idle) ::close(fd);
}

TEST_F(AssetServerBounds, WhenWorkersAndQueueAreFullANewRequestIsRefused) {
  vt::shell::AssetServerLimits limits;
  limits.workers = 1;
  limits.waiting = 1;
  // The one worker is held in the folder look-up of the first request until it is let go.
  std::mutex mutex;
  std::condition_variable changed;
  bool let_go = false;
  int held = 0;
  start(limits, [&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++held;
    changed.notify_all();
    changed.wait(lock, [&] { return let_go; });
  });
  auto send_request = [&] {
    int fd = connect_nonblocking(at_.port);
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 2000);
    const std::string req = at_.request(root_ / "p" / "a.png");
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    return fd;
  };
  int busy = send_request();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return held == 1; }));
  }
  int queued = send_request();
  std::this_thread::sleep_for(300ms);
  HttpAnswer refused = at_.fetch(root_ / "p" / "a.png");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.headers["content-length"], "0");
  // Once the worker is let go, it answers the held and the queued request, and new ones.
  {
    std::lock_guard<std::mutex> lock(mutex);
    let_go = true;
  }
  changed.notify_all();
  for (int fd : {busy, queued}) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)))
                  .rfind("HTTP/1.1 200 OK\r\n", 0),
              0u);
    ::close(fd);
  }
  EXPECT_EQ(at_.fetch(root_ / "p" / "a.png").body, "PNGDATA");
  server_.reset();  // before the look-up's state above goes
}

// A stalled answer holds no worker but a socket, a file and kernel buffers, so answers are
// bounded; at the bound, the answer whose reader stopped the longest ago is reset for a new one.
TEST_F(AssetServerBounds, AtTheAnswerBoundTheLongestStalledAnswerMakesRoom) {
  vt::shell::AssetServerLimits limits;
  limits.workers = 1;
  limits.answers = 2;
  start(limits);
  const std::string big = pattern(16 << 20, 3);
  const fs::path file = dir_.write("Documents/Vantorel/p/big.mp4", big);
  PausedReader oldest(at_.port, at_.request(file));
  oldest.read(64 << 10, kAnswerWait);
  // Past the receiver's delayed window update (up to 200 ms), which lets the socket take a
  // last few bytes: the oldest answer has stalled before the newer one begins.
  std::this_thread::sleep_for(1s);
  PausedReader newer(at_.port, at_.request(file, range(1000, big.size() - 1)));
  newer.read(64 << 10, kAnswerWait);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(oldest.answer().status, 200);
  ASSERT_EQ(newer.answer().status, 206);

  // Both places are taken by stalled answers: a new request is answered at once, and one more.
  EXPECT_EQ(at_.fetch(root_ / "p" / "a.png").body, "PNGDATA");
  EXPECT_EQ(at_.fetch(root_ / "p" / "a.png").body, "PNGDATA");
  // The newer reader reads its answer through; the oldest one finds its answer cut short.
  newer.read(0, 10s);
  EXPECT_TRUE(newer.ended());
  EXPECT_TRUE(newer.answer().body == big.substr(1000)) << newer.answer().body.size();
  oldest.read(0, 10s);
  EXPECT_TRUE(oldest.ended());
  const std::string cut = oldest.answer().body;
  EXPECT_LT(cut.size(), big.size());
  EXPECT_TRUE(cut == big.substr(0, cut.size()));
}

}  // namespace

// The loopback asset endpoint: only files inside the allowed folder, only with the token and
// the exact Host, with byte ranges for the media player.
#include "shell/linux/asset_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "shell/asset_scope.h"
#include "tests/shell/http_client.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vt::shell::AssetServer;
using vt::shell::percent_encode_component;
using vt::test::get;
using vt::test::HttpAnswer;

namespace {

// Makes any missing parent folders, then writes the bytes in binary mode; an existing file is
// truncated and overwritten.
void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Every test in this suite shares one temporary folder and one running server, both built once in
// SetUpTestSuite and deleted in TearDownTestSuite; the tests only read these files, so they may
// run in any order.
class AssetServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Kept on the heap because the folder must outlive every test of the suite; it is deleted
    // after the server in TearDownTestSuite.
    folder_ = new vt::test::TempDir();
    base_ = folder_->path();
    root_ = base_ / "Documents" / "Vantorel";
    write_file(root_ / "proj" / "work" / "slides" / "slide-001.png", "PNGDATA");
    write_file(root_ / "My Lecture – Ünïcode 講義" / "hf" / "renders" / "final.mp4", "MP4DATA");
    write_file(base_ / "outside" / "secret.txt", "SECRET");
    // A sibling folder whose name begins with the allowed folder's name; the scope test expects it
    // refused, so a plain string-prefix comparison would fail that case.
    write_file(base_ / "Documents" / "Vantorel2" / "x.txt", "LOOKALIKE");
    // The hidden folder and the hidden file inside the allowed folder are both expected to be
    // refused with 403.
    write_file(root_ / ".hidden" / "a.png", "HIDDEN");
    write_file(root_ / "proj" / ".env", "HIDDEN");
    ::mkfifo((root_ / "proj" / "pipe.mp4").c_str(), 0644);
    // The four links cover each mix of where a link lives and where it points; the expected
    // statuses show that only the resolved target decides, so points-in.png, which lives outside,
    // is still served.
    fs::create_symlink(base_ / "outside" / "secret.txt", root_ / "proj" / "link-out.txt");
    fs::create_directory_symlink(base_ / "outside", root_ / "proj" / "dir-out");
    fs::create_symlink(root_ / "proj" / "work" / "slides" / "slide-001.png",
                       root_ / "proj" / "link-in.png");
    fs::create_symlink(root_ / "proj" / "work" / "slides" / "slide-001.png",
                       base_ / "outside" / "points-in.png");

    // A large file with position-dependent bytes, so a wrong offset shows.
    big_.resize(24 * 1024 * 1024 + 17);
    // A fixed seed makes the content the same on every run. The size is 24 MiB + 17 = 25165841
    // bytes, which the range cases below depend on.
    std::mt19937 gen(7);
    for (auto& c : big_) c = static_cast<char>(gen());
    write_file(root_ / "proj" / "hf" / "renders" / "big.mp4", big_);

    auto server = AssetServer::start([] { return std::optional<fs::path>(root_); });
    ASSERT_TRUE(server) << server.error().text();
    // release() hands ownership to the raw static pointer; TearDownTestSuite deletes it before the
    // folder.
    server_ = std::move(*server).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }

  // The exact Host this server accepts; the token test shows that "localhost:port", a missing port
  // or another port are all refused.
  static std::string host() { return "127.0.0.1:" + std::to_string(server_->port()); }
  static std::string target(const std::string& path) {
    // The whole absolute path is encoded as one path component, so its own slashes travel as %2F.
    return "/" + server_->token() + "/" + percent_encode_component(path);
  }
  static HttpAnswer fetch(const std::string& path, const std::string& extra = {}) {
    return get(server_->port(), target(path), host(), extra);
  }

  static inline vt::test::TempDir* folder_ = nullptr;
  static inline fs::path base_;
  static inline fs::path root_;
  static inline std::string big_;
  static inline AssetServer* server_ = nullptr;
};

struct ScopeCase {
  const char* name;
  std::string path;
  int status;
  // For refused cases this is "", since a 403 must come with an empty body.
  const char* body;  // expected content when served
};

TEST_F(AssetServerTest, ServesOnlyFilesWhoseRealPathIsInsideTheFolder) {
  const std::string r = root_.string();
  const std::string b = base_.string();
  const ScopeCase cases[] = {
      {"file inside", r + "/proj/work/slides/slide-001.png", 200, "PNGDATA"},
      {"spaces and non-ASCII letters", r + "/My Lecture – Ünïcode 講義/hf/renders/final.mp4", 200,
       "MP4DATA"},
      {"link inside to inside", r + "/proj/link-in.png", 200, "PNGDATA"},
      {"link outside whose target is inside", b + "/outside/points-in.png", 200, "PNGDATA"},
      {"file outside", b + "/outside/secret.txt", 403, ""},
      {"folder whose name extends the allowed one", b + "/Documents/Vantorel2/x.txt", 403, ""},
      {"link inside pointing out", r + "/proj/link-out.txt", 403, ""},
      {"linked folder pointing out", r + "/proj/dir-out/secret.txt", 403, ""},
      {"traversal", r + "/proj/../../../outside/secret.txt", 403, ""},
      {"traversal that stays inside", r + "/proj/work/../work/slides/slide-001.png", 403, ""},
      {"the folder itself", r, 403, ""},
      {"a folder inside", r + "/proj/work", 403, ""},
      {"missing file", r + "/proj/nothing.png", 403, ""},
      {"a FIFO inside", r + "/proj/pipe.mp4", 403, ""},
      {"relative path", "proj/work/slides/slide-001.png", 403, ""},
      {"hidden folder", r + "/.hidden/a.png", 403, ""},
      {"hidden file", r + "/proj/.env", 403, ""},
  };
  // Each refusal must also say content-length 0. A missing file gets the same 403 as a file
  // outside, and so does a ".." path that resolves back inside.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer a = fetch(c.path);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    if (c.status == 403) {
      EXPECT_EQ(a.headers["content-length"], "0");
    }
  }
}

// Targets are written by hand instead of going through percent_encode_component, so encoded,
// double-encoded and broken escapes reach the server exactly as listed; `inside` ends in an
// encoded slash, so the appended dots form whole segments.
TEST_F(AssetServerTest, RefusesEncodedAndUnencodedTraversalInTheRawTarget) {
  const std::string token = server_->token();
  const std::string inside = percent_encode_component(root_.string() + "/proj/");
  const std::string outside_rel = "outside/secret.txt";
  const struct {
    const char* name;
    std::string target;
  } cases[] = {
      {"encoded dots and slashes", "/" + token + "/" + inside + "%2e%2e%2F%2e%2e%2F%2e%2e%2F" +
                                       percent_encode_component(outside_rel)},
      {"upper-case escapes", "/" + token + "/" + inside + "%2E%2E%2F%2E%2E%2F%2E%2E%2F" +
                                 percent_encode_component(outside_rel)},
      {"plain dots in the target",
       "/" + token + "/" + root_.string() + "/proj/../../../" + outside_rel},
      {"double-encoded dots", "/" + token + "/" + inside +
                                  "%252e%252e%252F%252e%252e%252F%252e%252e%252F" +
                                  percent_encode_component(outside_rel)},
      {"encoded NUL byte", "/" + token + "/" + inside + "work%00"},
      {"malformed escape", "/" + token + "/" + inside + "%zz"},
      {"truncated escape", "/" + token + "/" + inside + "%2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer a = get(server_->port(), c.target, host());
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body, "");
  }
}

TEST_F(AssetServerTest, RefusesRequestsWithoutTheTokenOrWithAnotherHost) {
  const std::string path =
      percent_encode_component(root_.string() + "/proj/work/slides/slide-001.png");
  std::string wrong = server_->token();
  // Changes only the first character, switching between 'a' and 'b', so the wrong token keeps the
  // real length but never equals it.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const std::string port = std::to_string(server_->port());
  const struct {
    const char* name;
    std::string target;
    std::string host;
    int status;
  } cases[] = {
      {"token and host", "/" + server_->token() + "/" + path, host(), 200},
      {"no token", "/" + path, host(), 403},
      {"wrong token", "/" + wrong + "/" + path, host(), 403},
      {"token prefix", "/" + server_->token().substr(0, 32) + "/" + path, host(), 403},
      {"token with suffix", "/" + server_->token() + "x/" + path, host(), 403},
      {"host by name", "/" + server_->token() + "/" + path, "localhost:" + port, 403},
      {"host without port", "/" + server_->token() + "/" + path, "127.0.0.1", 403},
      {"foreign host", "/" + server_->token() + "/" + path, "attacker.example", 403},
      {"host with another port", "/" + server_->token() + "/" + path, "127.0.0.1:1", 403},
  };
  // Only the token and the Host vary from case to case; the path is always a served file, so any
  // status other than 200 comes from those two checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get(server_->port(), c.target, c.host).status, c.status);
  }
  // No Host header at all.
  auto a = vt::test::send_raw(server_->port(), "GET /" + server_->token() + "/" + path +
                                                   " HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(a.status, 403);
  // Two Host headers, the first one right.
  a = vt::test::send_raw(server_->port(), "GET /" + server_->token() + "/" + path +
                                              " HTTP/1.1\r\nHost: " + host() +
                                              "\r\nHost: attacker.example\r\n\r\n");
  // With two Host headers, any answer other than 200 passes, whichever header the server reads.
  EXPECT_NE(a.status, 200);
  // The right token and Host with POST give 405, not 403: the method is judged separately from the
  // scope.
  EXPECT_EQ(get(server_->port(), "/" + server_->token() + "/" + path, host(), {}, "POST").status,
            405);
}

TEST_F(AssetServerTest, TokensDifferBetweenServersAndAreLong) {
  // A second server on the same folder must get its own port and token, and its token must not
  // open the first server.
  auto other = AssetServer::start([] { return std::optional<fs::path>(root_); });
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->token(), server_->token());
  EXPECT_EQ(server_->token().size(), 64u);
  EXPECT_NE((*other)->port(), server_->port());
  // The other server's token does not open this one.
  auto a = get(server_->port(),
               "/" + (*other)->token() + "/" +
                   percent_encode_component(root_.string() + "/proj/link-in.png"),
               host());
  EXPECT_EQ(a.status, 403);
}

TEST_F(AssetServerTest, AnswersByteRangesOfALargeFile) {
  const std::string path = root_.string() + "/proj/hf/renders/big.mp4";
  const std::uint64_t size = big_.size();
  const std::string total = "/" + std::to_string(size);

  // A request without Range gets the whole file with 200 and no Content-Range, but still
  // advertises byte ranges.
  HttpAnswer whole = fetch(path);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
  EXPECT_EQ(whole.headers["content-type"], "video/mp4");
  EXPECT_EQ(whole.headers["content-length"], std::to_string(size));
  EXPECT_EQ(whole.headers.count("content-range"), 0u);
  EXPECT_TRUE(whole.body == big_);

  // Worked cases for size 25165841: "bytes=-500" is the last 500 bytes, so 25165341 to 25165840;
  // "bytes=100-999999999999" has its end clamped to 25165840; "bytes=25165000-" yields 841 bytes.
  const struct {
    const char* range;
    std::uint64_t first, last;
  } partial[] = {
      {"bytes=0-", 0, size - 1},
      {"bytes=0-0", 0, 0},
      {"bytes=1000-1999", 1000, 1999},
      {"bytes=20000000-20000099", 20000000, 20000099},
      {"bytes=-500", size - 500, size - 1},
      {"bytes=25165000-", 25165000, size - 1},
      {"bytes=100-999999999999", 100, size - 1},
  };
  // Each body is compared with the same slice of big_, so a wrong offset shows as changed bytes,
  // not only as a wrong length.
  for (const auto& c : partial) {
    SCOPED_TRACE(c.range);
    HttpAnswer a = fetch(path, std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.headers["content-range"],
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + total);
    EXPECT_EQ(a.headers["content-length"], std::to_string(c.last - c.first + 1));
    EXPECT_EQ(a.headers["accept-ranges"], "bytes");
    EXPECT_TRUE(a.body == big_.substr(c.first, c.last - c.first + 1));
  }

  for (const char* range : {"bytes=25165841-", "bytes=99999999-100000000", "bytes=-0"}) {
    SCOPED_TRACE(range);
    HttpAnswer a = fetch(path, std::string("Range: ") + range + "\r\n");
    EXPECT_EQ(a.status, 416);
    EXPECT_EQ(a.headers["content-range"], "bytes */" + std::to_string(size));
    EXPECT_EQ(a.body, "");
  }

  // HEAD with a range gives the same status and length as GET would (bytes 10 to 19, so 10), but
  // no body.
  HttpAnswer head = get(server_->port(), target(path), host(), "Range: bytes=10-19\r\n", "HEAD");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.headers["content-length"], "10");
  EXPECT_EQ(head.body, "");
}

// The server starts even when the root look-up gives no folder or a folder that does not exist,
// but then it refuses every path, even one naming an existing file.
TEST(AssetServerRoot, RefusesEverythingWithoutAnAllowedFolder) {
  const vt::test::TempDir folder;
  const fs::path dir = folder.path();
  write_file(dir / "a.png", "A");
  for (auto root :
       {vt::shell::AssetRoot([] { return std::optional<fs::path>(); }),
        vt::shell::AssetRoot([dir] { return std::optional<fs::path>(dir / "missing"); })}) {
    auto server = AssetServer::start(root);
    ASSERT_TRUE(server);
    auto a =
        get((*server)->port(),
            "/" + (*server)->token() + "/" + percent_encode_component((dir / "a.png").string()),
            "127.0.0.1:" + std::to_string((*server)->port()));
    EXPECT_EQ(a.status, 403);
  }
}

// url_for percent-encodes the whole path after url_base: "/" becomes %2F, a space %20 and ü its
// two UTF-8 bytes %C3%BC. No allowed folder is needed to build URLs.
TEST(AssetServerUrl, EncodesTheWholePathAsOneComponent) {
  auto server = AssetServer::start([] { return std::optional<fs::path>(); });
  ASSERT_TRUE(server);
  const std::string base =
      "http://127.0.0.1:" + std::to_string((*server)->port()) + "/" + (*server)->token() + "/";
  EXPECT_EQ((*server)->url_base(), base);
  EXPECT_EQ((*server)->url_for("/home/u/Documents/Vantorel/a b/ü.mp4"),
            base + "%2Fhome%2Fu%2FDocuments%2FVantorel%2Fa%20b%2F%C3%BC.mp4");
}

}  // namespace

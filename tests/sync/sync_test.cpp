#include "pipeline/sync/sync.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "pipeline/slides/image.h"
#include "tests/standins/sync_service.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

const std::string kServiceScript = std::string(VT_STANDINS_DIR) + "/sync_service.py";
constexpr const char* kReach =
    "cannot reach the sync service \u2014 check your internet connection";

std::string unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  size_t pad =
      text.size() >= 2 ? (text[text.size() - 1] == '=') + (text[text.size() - 2] == '=') : 0;
  out.resize(size_t(n) - pad);
  return out;
}

image::RgbImage gradient(uint32_t w, uint32_t h) {
  image::RgbImage img{w, h, {}};
  img.pixels.resize(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.pixels.data() + (size_t(y) * w + x) * 3;
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = 90;
    }
  }
  return img;
}

// ---- pieces ---------------------------------------------------------------------------------

TEST(SyncRequestUrl, TrailingSlashesGoAndABasePathStays) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://sync.example", "https://sync.example/v1/sync-slides"},
      {"https://sync.example/", "https://sync.example/v1/sync-slides"},
      {"https://sync.example///", "https://sync.example/v1/sync-slides"},
      {"http://127.0.0.1:9/api/", "http://127.0.0.1:9/api/v1/sync-slides"},
  };
  for (auto [base, url] : cases) EXPECT_EQ(sync_request_url(base), url);
}

TEST(SyncRequestBody, CompactObjectInTheServicesKeyOrder) {
  const std::string hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  const struct {
    const char* what;
    double duration;
    std::vector<TranscriptSegment> transcript;
    std::vector<SyncRequestSlide> slides;
    std::string body;
  } cases[] = {
      {"nothing but the recording",
       60,
       {},
       {},
       R"({"video_hash":")" + hash + R"(","video_duration":60.0,"transcript":[],"slides":[]})"},
      {"segments and slides in order",
       1805.25,
       {{0, 2.5, "Hello, \"world\""}, {2.5, 0.1 + 0.2, "line\nbreak\\ tab\t caf\xC3\xA9 \x01\x1f"}},
       {{1, "iVBORw0KGgo="}, {2, "AAAA"}, {3, ""}},
       R"({"video_hash":")" + hash +
           R"(","video_duration":1805.25,"transcript":[{"start":0.0,"end":2.5,"text":"Hello, \"world\""},)"
           R"({"start":2.5,"end":0.30000000000000004,"text":"line\nbreak\\ tab\t caf)"
           "\xC3\xA9"
           R"( \u0001\u001f"}],"slides":[{"index":1,"png_base64":"iVBORw0KGgo="},)"
           R"({"index":2,"png_base64":"AAAA"},{"index":3,"png_base64":""}]})"},
      {"numbers at their edges and text that is not UTF-8",
       std::numeric_limits<double>::quiet_NaN(),
       {{-0.0, 1e21, "\xFF\xE2\x80\xA8"}, {5e-324, 1e-7, ""}},
       {},
       R"({"video_hash":")" + hash +
           R"(","video_duration":null,"transcript":[{"start":-0.0,"end":1e21,"text":")"
           "\xEF\xBF\xBD\xE2\x80\xA8"
           R"("},{"start":5e-324,"end":1e-7,"text":""}],"slides":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sync_request_body({hash, c.duration, c.transcript, c.slides}), c.body) << c.what;
  }
}

TEST(SlideEntriesFromGateway, IndexesPickNamesAndOnlyExactTitleIsARole) {
  const std::vector<std::string> names = {"work/slides/slide-01.png", "work/slides/slide-02.png",
                                          "work/slides/slide-03.png"};
  auto entries = slide_entries_from_gateway(
      {{2, "title", 1.5}, {1, "Title", std::nullopt}, {9, "content", 3.0}, {0, "x", 0.0}}, names);
  const std::vector<SlideEntry> expected = {
      {2, "work/slides/slide-02.png", "title", 1.5},
      {1, "work/slides/slide-01.png", std::nullopt, std::nullopt},
      {9, "", std::nullopt, 3.0},
      {0, "work/slides/slide-01.png", std::nullopt, 0.0},
  };
  EXPECT_EQ(entries, expected);
}

TEST(VideoHash, SizeThenAtMostTheFirst32MiB) {
  test::TempDir dir;
  const struct {
    const char* what;
    std::string bytes;
    const char* hash;
  } cases[] = {
      {"empty", "", "af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc"},
      {"short", "abc", "ce91dc5eec0139adf091900d225971d6ad246a845bad791b5693a9d0d55dd391"},
  };
  for (const auto& c : cases) {
    auto hash = video_hash(dir.write(c.what, c.bytes));
    ASSERT_TRUE(hash) << hash.error().text();
    EXPECT_EQ(*hash, c.hash) << c.what;
  }

  // 40 MiB of zeros; a change after 32 MiB is not seen, one before it is.
  const uint64_t size = 40ull << 20;
  auto make = [&](const char* name, std::optional<uint64_t> poke) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary).close();
    fs::resize_file(p, size);
    if (poke) {
      std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(*poke));
      f.put('x');
    }
    return *video_hash(p);
  };
  const std::string zeros = make("zeros", std::nullopt);
  EXPECT_EQ(zeros, "77a23ad47b65fecaecdd563e6b2300c39e2ab3d97a57034a7dcd943f084991c3");
  EXPECT_EQ(make("late-change", (32ull << 20) + 5), zeros);
  EXPECT_NE(make("early-change", (32ull << 20) - 1), zeros);

  auto missing = video_hash(dir / "absent.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(SlideThumbnail, AtMost768PixelsWideAsBase64Png) {
  test::TempDir dir;
  const struct {
    uint32_t w, h, out_w, out_h;
  } cases[] = {{2800, 1575, 768, 432},
               {1979, 2800, 768, 1087},
               {769, 300, 768, 300},
               {768, 432, 768, 432},
               {100, 50, 100, 50}};
  for (const auto& c : cases) {
    const fs::path png = dir / (std::to_string(c.w) + ".png");
    const image::RgbImage source = gradient(c.w, c.h);
    ASSERT_TRUE(image::write_png(png, source));
    auto b64 = slide_thumbnail_base64(png);
    ASSERT_TRUE(b64) << b64.error().text();
    EXPECT_EQ(b64->find_first_of("\r\n"), std::string::npos);
    auto decoded = image::decode_png(unbase64(*b64));
    ASSERT_TRUE(decoded) << c.w;
    EXPECT_EQ(decoded->width, c.out_w);
    EXPECT_EQ(decoded->height, c.out_h);
    if (c.w <= 768) {
      EXPECT_EQ(*decoded, source);
    } else {
      EXPECT_EQ(*decoded, image::resize_triangle(source, c.out_w, c.out_h));
    }
  }
}

// ---- against the stand-in service ------------------------------------------------------------

class SyncSlides : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new test::SyncService(kServiceScript); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    service_->reset();
    recording_ = dir_.write("lecture.mp4", "not really a video");
    for (int i = 1; i <= 3; ++i) {
      fs::path p = dir_ / ("slide-0" + std::to_string(i) + ".png");
      ASSERT_TRUE(image::write_png(p, gradient(i == 1 ? 2800 : 640, i == 1 ? 1575 : 360)));
      slides_.push_back(p);
      names_.push_back("work/slides/" + p.filename().string());
    }
  }
  GatewayConfig gateway(std::string suffix = "") const {
    return {service_->base_url() + suffix, "tok.en-1", "0.1.0"};
  }
  Result<Mapping> sync(const GatewayConfig& g,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return sync_slides(g, recording_, 12.5, transcript_, slides_, names_, timeout);
  }

  static test::SyncService* service_;
  test::TempDir dir_;
  fs::path recording_;
  std::vector<fs::path> slides_;
  std::vector<std::string> names_;
  std::vector<TranscriptSegment> transcript_ = {{0, 2.5, "Hello \"all\""}, {2.5, 6, "slides"}};
};
test::SyncService* SyncSlides::service_ = nullptr;

TEST_F(SyncSlides, SendsTheExactRequestAndBuildsTheMapping) {
  service_->queue({{"json",
                    {{"mapping",
                      {{"intro_seconds", 3},
                       {"opener_end", 4.25},
                       {"outro_start", 11},
                       {"video_duration", 999},
                       {"slides",
                        {{{"index", 1}, {"role", "title"}},
                         {{"index", 2}, {"role", "content"}, {"start", 5.5}},
                         {{"index", 3}, {"role", "content"}, {"start", nullptr}}}}}},
                     {"extra", true}}}});
  auto mapping = sync(gateway("/base//"));
  ASSERT_TRUE(mapping) << mapping.error().text();
  Mapping expected;
  expected.intro_seconds = 3;
  expected.opener_end = 4.25;
  expected.outro_start = 11;
  expected.video_duration = 12.5;
  expected.slides = {{1, names_[0], "title", std::nullopt},
                     {2, names_[1], std::nullopt, 5.5},
                     {3, names_[2], std::nullopt, std::nullopt}};
  EXPECT_EQ(*mapping, expected);

  json requests = service_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& r = requests[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/base/v1/sync-slides");
  // Our three headers, in this order, among those the client adds itself.
  std::vector<std::pair<std::string, std::string>> ours;
  for (const json& h : r["headers"]) {
    std::string name = h[0];
    for (char& c : name) c = char(std::tolower(c));
    if (name == "authorization" || name == "x-app-version" || name == "content-type") {
      ours.emplace_back(name, h[1]);
    }
    EXPECT_NE(name, "expect");
  }
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{
                      {"authorization", "Bearer tok.en-1"},
                      {"x-app-version", "0.1.0"},
                      {"content-type", "application/json"}}));

  // A compact body with its keys in order.
  const std::string body = r["body"];
  const std::string hash = *video_hash(recording_);
  const std::string head = "{\"video_hash\":\"" + hash +
                           "\",\"video_duration\":12.5,\"transcript\":[{\"start\":0.0,\"end\":2.5,"
                           "\"text\":\"Hello \\\"all\\\"\"},{\"start\":2.5,\"end\":6.0,\"text\":"
                           "\"slides\"}],\"slides\":[{\"index\":1,\"png_base64\":\"";
  EXPECT_EQ(body.substr(0, head.size()), head);
  ordered_json parsed = ordered_json::parse(body);
  EXPECT_EQ(parsed.dump(), body);
  ASSERT_EQ(parsed["slides"].size(), 3u);
  const uint32_t widths[] = {768, 640, 640}, heights[] = {432, 360, 360};
  for (size_t i = 0; i < 3; ++i) {
    const ordered_json& s = parsed["slides"][i];
    EXPECT_EQ(s.begin().key(), "index");
    EXPECT_EQ(s["index"], i + 1);
    auto png = image::decode_png(unbase64(s["png_base64"].get<std::string>()));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, widths[i]);
    EXPECT_EQ(png->height, heights[i]);
  }
}

TEST_F(SyncSlides, ErrorAnswers) {
  const struct {
    json answer;
    std::vector<std::string> chain;  // empty cause: message only; "*" prefix: cause starts with
  } cases[] = {
      {{{"status", 403}, {"json", {{"error", "e"}, {"message", "m"}}}},
       {"sync service error (403 Forbidden): m"}},
      {{{"status", 403}, {"json", {{"error", "e"}}}}, {"sync service error (403 Forbidden): e"}},
      {{{"status", 403}, {"json", {{"error", "e"}, {"message", nullptr}}}},
       {"sync service error (403 Forbidden): e"}},
      {{{"status", 500}, {"body", "<html><body>oops</body></html>"}, {"content_type", "text/html"}},
       {"sync service error (500 Internal Server Error): unknown error"}},
      {{{"status", 404}, {"body", ""}}, {"sync service error (404 Not Found): unknown error"}},
      {{{"status", 400}, {"body", R"({"error":"a","error":"b"})"}},
       {"sync service error (400 Bad Request): unknown error"}},
      {{{"status", 400}, {"body", R"({"message":5,"error":"x"})"}},
       {"sync service error (400 Bad Request): unknown error"}},
      {{{"status", 502}, {"body", R"({"message":"m"} tail)"}},
       {"sync service error (502 Bad Gateway): unknown error"}},
      // {"message":"caf\xE9"}: not UTF-8, read as text with U+FFFD.
      {{{"status", 500}, {"body_hex", "7b226d657373616765223a22636166e9227d"}},
       {"sync service error (500 Internal Server Error): caf\uFFFD"}},
      {{{"status", 599}, {"json", {{"message", "odd"}}}},
       {"sync service error (599 <unknown status code>): odd"}},
      {{{"status", 200}, {"body", ""}},
       {"sync service returned unexpected JSON", "EOF while parsing a value at line 1 column 0"}},
      {{{"status", 200}, {"body", "{}"}},
       {"sync service returned unexpected JSON", "missing field `mapping` at line 1 column 2"}},
      {{{"status", 200}, {"body", "[]"}},
       {"sync service returned unexpected JSON",
        "invalid length 0, expected struct SyncResponse with 1 element at line 1 column 2"}},
      {{{"status", 200},
        {"body",
         R"({"mapping":{"intro_seconds":1,"opener_end":2,"outro_start":3,"slides":[{"index":1}]}})"}},
       {"sync service returned unexpected JSON", "*missing field `role`"}},
      {{{"status", 200}, {"body", R"({"mapping":5})"}},
       {"sync service returned unexpected JSON",
        "*invalid type: integer `5`, expected struct GatewayMapping"}},
      {{{"status", 200},
        {"body",
         R"({"mapping":{"intro_seconds":1,"opener_end":2,"outro_start":3,"slides":[]}} x)"}},
       {"sync service returned unexpected JSON", "*trailing characters"}},
  };
  for (const auto& c : cases) {
    service_->queue(c.answer);
    auto result = sync(gateway());
    ASSERT_FALSE(result) << c.answer.dump();
    const auto& chain = result.error().chain();
    ASSERT_EQ(chain.size(), c.chain.size()) << result.error().text();
    EXPECT_EQ(chain[0], c.chain[0]);
    if (c.chain.size() == 2) {
      if (c.chain[1][0] == '*') {
        EXPECT_EQ(chain[1].rfind(c.chain[1].substr(1), 0), 0u) << chain[1];
      } else {
        EXPECT_EQ(chain[1], c.chain[1]);
      }
    }
  }
}

TEST_F(SyncSlides, AcceptedAnswerShapes) {
  const std::string slides = R"("slides":[{"index":2,"role":"title","extra":[1,{"a":null}]}])";
  const std::string bodies[] = {
      R"({"mapping":{"intro_seconds":1,"opener_end":2,"outro_start":3,)" + slides + "}}",
      R"({"ignored":{"deep":[1,2]},"mapping":{)" + slides +
          R"(,"outro_start":3.0,"opener_end":2,"intro_seconds":1}} )" + "\r\n\t",
  };
  for (const std::string& body : bodies) {
    service_->queue({{"status", 201}, {"body", body}});
    auto mapping = sync(gateway());
    ASSERT_TRUE(mapping) << mapping.error().text();
    ASSERT_EQ(mapping->slides.size(), 1u);
    EXPECT_EQ(mapping->slides[0], (SlideEntry{2, names_[1], "title", std::nullopt}));
    EXPECT_EQ(mapping->outro_start, 3.0);
    EXPECT_EQ(mapping->text, TextOverrides{});
  }
}

TEST_F(SyncSlides, NothingIsSentForInvalidHeadersOrAddresses) {
  GatewayConfig line_feed = gateway();
  line_feed.access_token = "abc\ndef";
  GatewayConfig bad_version = gateway();
  bad_version.app_version = "1.0\x7f";
  GatewayConfig relative = gateway();
  relative.url = "not a url";
  GatewayConfig ftp = gateway();
  ftp.url = "ftp://127.0.0.1:" + std::to_string(service_->port());
  for (const GatewayConfig& g : {line_feed, bad_version, relative, ftp}) {
    auto result = sync(g);
    ASSERT_FALSE(result) << g.url;
    EXPECT_EQ(result.error().message(), kReach);
    EXPECT_EQ(result.error().chain().size(), 2u);
  }
  EXPECT_TRUE(service_->requests().empty());

  // A tab is allowed in a header value.
  GatewayConfig tab = gateway();
  tab.app_version = "1.0\tbeta";
  EXPECT_TRUE(sync(tab));
  EXPECT_EQ(service_->requests().size(), 1u);
}

TEST_F(SyncSlides, ErrorTextsShowTheAddressWithoutCredentialsOrQuery) {
  int closed_port = 0;
  {
    test::SyncService other(kServiceScript);
    closed_port = other.port();
  }
  const std::string closed = "127.0.0.1:" + std::to_string(closed_port);
  const std::string secrets[] = {"alice", "s3cret", "K3Y", "key=", "frag"};
  const struct {
    std::string url;
    std::string shown;  // the address part the text still carries
  } cases[] = {
      {"http://alice:s3cret@" + closed + "/base?key=K3Y", "http://" + closed + "/base"},
      {"http://alice@" + closed + "/?key=K3Y&x=1#frag", "http://" + closed + "/"},
      {"http://alice:s3cret@" + closed + "/v?key=K3Y#frag", "http://" + closed + "/v"},
      // Refused before sending: not an address the client can read.
      {"http://alice:s3cret@127.0.0.1:99999/?key=K3Y", "127.0.0.1:99999"},
      {"alice:s3cret@" + closed + "/x?key=K3Y", closed + "/x"},
      {"http://alice:s3cret@[::1/?key=K3Y", "[::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    GatewayConfig g = gateway();
    g.url = c.url;
    auto result = sync(g);
    ASSERT_FALSE(result);
    const std::string text = result.error().text();
    EXPECT_EQ(result.error().message(), kReach);
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    for (const std::string& secret : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(SyncSlides, AnswersOverTheLimitAreRefusedWhileReading) {
  const double limit = double(kMaxSyncAnswerBytes);
  const struct {
    const char* name;
    json answer;
    bool accepted;
  } cases[] = {
      {"a mapping padded to the limit", {{"pad_to", limit}}, true},
      {"the same in chunks", {{"pad_to", limit}, {"chunked", true}}, true},
      {"one byte more", {{"pad_to", limit + 1}}, false},
      {"one byte more in chunks", {{"pad_to", limit + 1}, {"chunked", true}}, false},
      {"2 GB announced", {{"pad_to", 2e9}}, false},
      {"2 GB in chunks", {{"pad_to", 2e9}, {"chunked", true}}, false},
      {"an error answer over the limit",
       {{"status", 500}, {"json", {{"message", "m"}}}, {"pad_to", 2e9}, {"chunked", true}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->reset();
    service_->queue(c.answer);
    auto result = sync(gateway());
    if (c.accepted) {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(result->slides.size(), 3u);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain(),
              std::vector<std::string>{"the sync service sent an answer larger than 8 MiB"});
    // The transfer was given up, not read to its end: the service could write little more
    // than the limit and the socket buffers.
    json sent;
    for (int i = 0; i < 200 && sent.is_null(); ++i) {
      json requests = service_->requests();
      if (!requests.empty() && requests[0].contains("answer_sent"))
        sent = requests[0]["answer_sent"];
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_FALSE(sent.is_null());
    EXPECT_LT(sent.get<double>(), limit + 64.0 * 1024 * 1024);
  }
}

TEST_F(SyncSlides, FailuresBeforeAnyNetworkActivity) {
  slides_[1] = dir_ / "missing.png";
  recording_ = dir_ / "missing.mp4";
  auto result = sync(gateway());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");
  // The image error came first: the recording was not looked at.
  slides_.erase(slides_.begin() + 1);
  names_.erase(names_.begin() + 1);
  auto no_recording = sync(gateway());
  ASSERT_FALSE(no_recording);
  EXPECT_EQ(no_recording.error().text(), "No such file or directory (os error 2)");
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(SyncSlides, UnreachableServiceAndTimeOuts) {
  // A port nobody listens on.
  GatewayConfig closed = gateway();
  {
    test::SyncService other(kServiceScript);
    closed.url = other.base_url();
  }
  auto refused = sync(closed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kReach);
  ASSERT_EQ(refused.error().chain().size(), 2u);

  // No answer within the time-out.
  service_->queue({{"delay", 6}});
  auto late = sync(gateway(), std::chrono::milliseconds(2000));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), kReach);

  // The status arrived but the body did not finish in time: the client's error alone.
  service_->queue({{"body_delay", 6}});
  auto slow_body = sync(gateway(), std::chrono::milliseconds(2000));
  ASSERT_FALSE(slow_body);
  EXPECT_EQ(slow_body.error().chain().size(), 1u) << slow_body.error().text();
  EXPECT_NE(slow_body.error().text(), kReach);
}

}  // namespace
}  // namespace vt

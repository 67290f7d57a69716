// How the page's calls reach the dialog and the back end's commands.
#include "shell/page_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vt::shell::FileFilter;

namespace {

class FakeEngine : public vt::shell::Engine {
 public:
  void on_page_call(vt::shell::PageCallHandler) override {}
  int run(std::function<void()>) override { return 0; }
  vt::Status open_window(const vt::shell::WindowConfig&) override { return {}; }
  void dispatch(std::function<void()> task) override { task(); }
  void emit(std::string event, std::string payload) override {
    events.emplace_back(std::move(event), std::move(payload));
  }
  void open_file_dialog(std::vector<FileFilter> filters,
                        std::function<void(std::optional<std::string>)> done) override {
    dialog_filters = std::move(filters);
    done(dialog_answer);
  }
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<FileFilter> dialog_filters;
  std::optional<std::string> dialog_answer;
};

// Calls the handler and waits for its one answer.
vt::Result<std::string> call(vt::shell::PageCallHandler& handler, const std::string& command,
                             const nlohmann::json& args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<vt::Result<std::string>> answer;
  int answers = 0;
  handler(command, args, [&](vt::Result<std::string> a) {
    std::lock_guard lock(m);
    ++answers;
    answer.emplace(std::move(a));
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait_for(lock, std::chrono::seconds(30), [&] { return answer.has_value(); });
  EXPECT_EQ(answers, 1);
  if (!answer) return vt::Error("no answer");
  return std::move(*answer);
}

class PageCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    fs::create_directories(dir_ / "picks");
    app_ = vt::shell::make_app_handle(engine_, {0, 1, 0, "", ""});
    handler_ = vt::shell::make_page_call_handler(engine_, app_);
  }
  void TearDown() override { ::unsetenv(vt::shell::kTestDialogDirVariable); }
  vt::test::TempDir folder_;
  fs::path dir_;
  FakeEngine engine_;
  vt::backend::AppPtr app_;
  vt::shell::PageCallHandler handler_;
};

TEST_F(PageCallsTest, UnknownNamesAreAnsweredWithTheNotFoundError) {
  for (const char* name : {"no_such_command", "Runtime_Status", "RUNTIME_STATUS", ""}) {
    SCOPED_TRACE(name);
    auto answer = call(handler_, name, nlohmann::json::object());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), std::string("command ") + name + " not found");
  }
}

TEST_F(PageCallsTest, CommandsReachTheBackEndAndAnswerJson) {
  auto status = call(handler_, "runtime_status", nlohmann::json::object());
  ASSERT_TRUE(status) << status.error().text();
  auto list = nlohmann::json::parse(*status);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["component"], "ffmpeg");
  EXPECT_EQ(list[4]["component"], "hyperframes");

  auto missing = call(handler_, "read_mapping", nlohmann::json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("projectDir"), std::string::npos);
}

TEST_F(PageCallsTest, DialogOpenAsksTheEngineWithThePagesFilters) {
  engine_.dialog_answer = "/home/u/lecture.mp4";
  nlohmann::json args = {
      {"options",
       {{"filters", {{{"name", "Video"}, {"extensions", {"mp4", "mov", "mkv", "webm"}}}}}}}};
  auto answer = call(handler_, "plugin:dialog|open", args);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "\"/home/u/lecture.mp4\"");
  ASSERT_EQ(engine_.dialog_filters.size(), 1u);
  EXPECT_EQ(engine_.dialog_filters[0].name, "Video");
  EXPECT_EQ(engine_.dialog_filters[0].extensions,
            (std::vector<std::string>{"mp4", "mov", "mkv", "webm"}));

  engine_.dialog_answer.reset();
  auto cancelled = call(handler_, "plugin:dialog|open", args);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "null");
}

TEST_F(PageCallsTest, DialogTestHookPicksFromAFolder) {
  for (const char* name : {"b-deck.PDF", "a-notes.txt", "c lecture ü.mp4", "d-other.pdf"}) {
    std::ofstream(dir_ / "picks" / name) << "x";
  }
  fs::create_directories(dir_ / "picks" / "a-folder.mp4");
  ::setenv(vt::shell::kTestDialogDirVariable, (dir_ / "picks").c_str(), 1);
  const struct {
    const char* filter;
    std::vector<std::string> extensions;
    std::string answer;
  } cases[] = {
      {"Video",
       {"mp4", "mov", "mkv", "webm"},
       nlohmann::json((dir_ / "picks" / "c lecture ü.mp4").string()).dump()},
      {"PDF", {"pdf"}, nlohmann::json((dir_ / "picks" / "b-deck.PDF").string()).dump()},
      {"Images", {"png"}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    nlohmann::json args = {
        {"options", {{"filters", {{{"name", c.filter}, {"extensions", c.extensions}}}}}}};
    auto answer = call(handler_, "plugin:dialog|open", args);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.answer);
  }
  EXPECT_TRUE(engine_.dialog_filters.empty());  // the native dialog was never opened
}

TEST(ReadFilters, TakesNamesAndExtensionsAndSkipsMalformedEntries) {
  auto filters = vt::shell::read_filters(nlohmann::json::parse(
      R"({"filters":[{"name":"PDF","extensions":["pdf"]},5,{"extensions":["a",1,"b"]}]})"));
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "PDF");
  EXPECT_EQ(filters[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(filters[1].name, "");
  EXPECT_EQ(filters[1].extensions, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(vt::shell::read_filters(nlohmann::json::object()).empty());
  EXPECT_TRUE(vt::shell::read_filters(nlohmann::json::parse(R"({"filters":"pdf"})")).empty());
}

TEST_F(PageCallsTest, EventsOfTheAppHandleGoToTheEngineUnchanged) {
  ASSERT_TRUE(app_->emit("pipeline://progress", R"({"stage":"sync","message":"Asking…"})"));
  ASSERT_EQ(engine_.events.size(), 1u);
  EXPECT_EQ(engine_.events[0].first, "pipeline://progress");
  EXPECT_EQ(engine_.events[0].second, R"({"stage":"sync","message":"Asking…"})");
  EXPECT_EQ(vt::backend::version_text(app_->version()), "0.1.0");
}

}  // namespace

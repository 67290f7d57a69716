// How the page's calls reach the dialog and the back end's commands.
#include "shell/page_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "backend/commands/dispatch.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vt::shell::FileFilter;

namespace {

// An engine that answers dialogs from the fields below and records every request and emitted
// event. Registering page calls and close requests does nothing, and run returns 0 at once.
class FakeEngine : public vt::shell::Engine {
 public:
  void on_page_call(vt::shell::PageCallHandler) override {}
  void on_close_request(std::function<std::optional<vt::shell::CloseQuestion>()>) override {}
  int run(std::function<void()>) override { return 0; }
  vt::Status open_window(const vt::shell::WindowConfig&) override { return {}; }
  // Runs each task at once on the calling thread, so work the handler hands to the engine
  // completes within the call.
  void dispatch(std::function<void()> task) override { task(); }
  void emit(std::string event, std::string payload) override {
    events.emplace_back(std::move(event), std::move(payload));
  }
  // Answers at once, unless `hold` is set: then the dialog stays open until `finish`.
  void file_dialog(vt::shell::FileDialogRequest request,
                   std::function<void(std::optional<std::string>)> done) override {
    // Only the last file request's filters are kept. The list stays empty when no file dialog
    // reaches the engine.
    dialog_filters = request.filters;
    file_requests.push_back(std::move(request));
    if (hold) {
      // The answer is copied now, so changing dialog_answer later does not alter a held dialog's
      // reply.
      pending = [done, answer = dialog_answer] { done(answer); };
      return;
    }
    done(dialog_answer);
  }
  void message_dialog(vt::shell::MessageRequest request,
                      std::function<void(std::optional<std::size_t>)> done) override {
    message_requests.push_back(std::move(request));
    if (hold) {
      pending = [done, chosen = message_choice] { done(chosen); };
      return;
    }
    done(message_choice);
  }
  // Clears `pending` before running the task, so a task that opens another held dialog keeps its
  // new pending answer.
  void finish() {
    auto task = std::move(pending);
    pending = nullptr;
    if (task) task();
  }
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<FileFilter> dialog_filters;
  std::optional<std::string> dialog_answer;
  std::optional<std::size_t> message_choice;
  std::vector<vt::shell::FileDialogRequest> file_requests;
  std::vector<vt::shell::MessageRequest> message_requests;
  bool hold = false;
  std::function<void()> pending;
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
    // The first three numbers give the version that version_text later shows as "0.1.0".
    app_ = vt::shell::make_app_handle(engine_, {0, 1, 0, "", ""});
    // The handler shares in_flight_, the count of running commands, with the fixture.
    handler_ = vt::shell::make_page_call_handler(engine_, app_, in_flight_);
  }
  // The dialog folder variable is process-wide, so it is cleared after each test; otherwise the
  // next test's dialogs would be answered from a folder.
  void TearDown() override { ::unsetenv(vt::shell::kTestDialogDirVariable); }
  vt::test::TempDir folder_;
  fs::path dir_;
  FakeEngine engine_;
  vt::backend::AppPtr app_;
  std::shared_ptr<vt::shell::CommandsInFlight> in_flight_ =
      std::make_shared<vt::shell::CommandsInFlight>();
  vt::shell::PageCallHandler handler_;
};

TEST_F(PageCallsTest, UnknownNamesAreAnsweredWithTheNotFoundError) {
  // Names match exactly, so case variants fail. The empty name gives "command  not found" with two
  // spaces.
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
  // runtime_status answers with a JSON list of five components, ffmpeg first and hyperframes last.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["component"], "ffmpeg");
  EXPECT_EQ(list[4]["component"], "hyperframes");

  auto missing = call(handler_, "read_mapping", nlohmann::json::object());
  ASSERT_FALSE(missing);
  // read_mapping without arguments fails with an error that names the missing projectDir.
  EXPECT_NE(missing.error().text().find("projectDir"), std::string::npos);
}

TEST_F(PageCallsTest, DialogOpenAsksTheEngineWithThePagesFilters) {
  engine_.dialog_answer = "/home/u/lecture.mp4";
  // The page sends its filters inside "options", as a list of objects that each hold a name and a
  // list of extensions.
  nlohmann::json args = {
      {"options",
       {{"filters", {{{"name", "Video"}, {"extensions", {"mp4", "mov", "mkv", "webm"}}}}}}}};
  auto answer = call(handler_, "plugin:dialog|open", args);
  ASSERT_TRUE(answer);
  // A picked path is answered as a JSON string, and a cancelled dialog as null.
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
  // With the variable set, open takes a matching file from the folder instead of asking the
  // engine. The directory a-folder.mp4 is not taken. The PDF filter matches both b-deck.PDF and
  // d-other.pdf and expects b-deck.PDF, so the extension comparison ignores case. No file ends in
  // .png, so Images answers null.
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
  // Entry 5 is not an object and is skipped, the nameless entry keeps an empty name, and the
  // number 1 is dropped from its extensions. A missing "filters", or one that is not a list, gives
  // no filters.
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
  // The payload reaches the engine byte for byte, the non-ASCII ellipsis included.
  ASSERT_TRUE(app_->emit("pipeline://progress", R"({"stage":"sync","message":"Asking…"})"));
  ASSERT_EQ(engine_.events.size(), 1u);
  EXPECT_EQ(engine_.events[0].first, "pipeline://progress");
  EXPECT_EQ(engine_.events[0].second, R"({"stage":"sync","message":"Asking…"})");
  EXPECT_EQ(vt::backend::version_text(app_->version()), "0.1.0");
}

}  // namespace

// The title, default path and filters pass to the engine in save mode, and the answer comes back
// as a JSON string.
TEST_F(PageCallsTest, DialogSaveAsksForAFileToSaveWithTitleFiltersAndDefaultPath) {
  engine_.dialog_answer = "/home/u/out/notes.pdf";
  nlohmann::json args = {{"options",
                          {{"title", "Export deck"},
                           {"defaultPath", "/home/u/out/deck.pdf"},
                           {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}}}};
  auto answer = call(handler_, "plugin:dialog|save", args);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(*answer, "\"/home/u/out/notes.pdf\"");
  ASSERT_EQ(engine_.file_requests.size(), 1u);
  const auto& request = engine_.file_requests[0];
  EXPECT_EQ(request.mode, vt::shell::FileDialogMode::save);
  EXPECT_EQ(request.title, "Export deck");
  EXPECT_EQ(request.default_path, "/home/u/out/deck.pdf");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"pdf"});

  engine_.dialog_answer.reset();
  // A call with no options at all still opens a save dialog.
  auto cancelled = call(handler_, "plugin:dialog|save", nlohmann::json::object());
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "null");
  EXPECT_EQ(engine_.file_requests[1].mode, vt::shell::FileDialogMode::save);
  // Without a default path it starts in the folder of the file picked before.
  EXPECT_EQ(engine_.file_requests[1].default_path, "/home/u/out");
}

TEST_F(PageCallsTest, ADialogWithoutADefaultPathStartsInTheLastPickedFilesFolder) {
  const vt::shell::FileDialogMode open = vt::shell::FileDialogMode::open;
  const vt::shell::FileDialogMode save = vt::shell::FileDialogMode::save;
  // The steps run in order on one handler, so each row's starting folder depends on the rows
  // before it. The pick of talk.mp4 makes "/home/u/lectures/week 3" the start, and a cancel keeps
  // it. The page's "/srv/given" overrides it, and the pick /srv/given/x.mp4 then becomes the
  // remembered folder. The save's /home/u/out/final.mp4 replaces that, so the last open starts in
  // "/home/u/out". Open and save share this memory.
  const struct {
    const char* step;
    vt::shell::FileDialogMode mode;
    nlohmann::json options;
    std::optional<std::string> picked;
    std::string starts_in;
  } steps[] = {
      {"first: the toolkit's own start", open, nlohmann::json::object(),
       "/home/u/lectures/week 3/talk.mp4", ""},
      {"second: the first pick's folder, then cancelled", open, nlohmann::json::object(),
       std::nullopt, "/home/u/lectures/week 3"},
      {"a cancelled dialog changed nothing", open, nlohmann::json::object(),
       "/home/u/slides/deck.pdf", "/home/u/lectures/week 3"},
      {"a default path of the page wins",
       open,
       {{"defaultPath", "/srv/given"}},
       "/srv/given/x.mp4",
       "/srv/given"},
      {"a save answer counts too", save, nlohmann::json::object(), "/home/u/out/final.mp4",
       "/srv/given"},
      {"after the save", open, nlohmann::json::object(), std::nullopt, "/home/u/out"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    engine_.dialog_answer = s.picked;
    const char* command = s.mode == open ? "plugin:dialog|open" : "plugin:dialog|save";
    ASSERT_TRUE(call(handler_, command, {{"options", s.options}}));
    EXPECT_EQ(engine_.file_requests.back().default_path, s.starts_in);
  }
}

// Kind names match without regard to case, so "Warning" and "error" both work; an unknown kind
// falls back to info and an unknown button set to Ok. The answer is the chosen button's label. In
// these cases a dialog closed with no choice answers with its last button: No for YesNo, and Got
// it for a lone button.
TEST_F(PageCallsTest, DialogMessageShowsItsKindAndButtonsAndAnswersTheChosenOne) {
  using vt::shell::MessageKind;
  const struct {
    const char* name;
    nlohmann::json args;
    MessageKind kind;
    std::vector<std::string> buttons;
    std::optional<std::size_t> chosen;
    std::string answer;
  } cases[] = {
      {"plain", {{"message", "Done."}}, MessageKind::info, {"Ok"}, 0, "Ok"},
      {"warning, OkCancel, cancelled",
       {{"message", "Overwrite?"}, {"kind", "Warning"}, {"buttons", "OkCancel"}},
       MessageKind::warning,
       {"Ok", "Cancel"},
       1,
       "Cancel"},
      {"error, YesNo, closed without a choice",
       {{"message", "Retry?"}, {"kind", "error"}, {"buttons", "YesNo"}},
       MessageKind::error,
       {"Yes", "No"},
       std::nullopt,
       "No"},
      {"YesNoCancel, no",
       {{"message", "Save?"}, {"buttons", "YesNoCancel"}},
       MessageKind::info,
       {"Yes", "No", "Cancel"},
       1,
       "No"},
      {"custom pair",
       {{"message", "Go?"}, {"buttons", {{"OkCancelCustom", {"Go", "Stay"}}}}},
       MessageKind::info,
       {"Go", "Stay"},
       0,
       "Go"},
      {"custom three",
       {{"message", "Keep?"}, {"buttons", {{"YesNoCancelCustom", {"Keep", "Drop", "Back"}}}}},
       MessageKind::info,
       {"Keep", "Drop", "Back"},
       2,
       "Back"},
      {"ok label, unknown kind",
       {{"message", "Hi"}, {"kind", "question"}, {"okButtonLabel", "Got it"}},
       MessageKind::info,
       {"Got it"},
       std::nullopt,
       "Got it"},
      {"unknown button set",
       {{"message", "Hi"}, {"buttons", "Maybe"}},
       MessageKind::info,
       {"Ok"},
       0,
       "Ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.message_choice = c.chosen;
    auto answer = call(handler_, "plugin:dialog|message", c.args);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(*answer, nlohmann::json(c.answer).dump());
    const auto& request = engine_.message_requests.back();
    // The message text reaches the engine unchanged.
    EXPECT_EQ(request.message, c.args["message"].get<std::string>());
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.buttons, c.buttons);
  }
  auto titled = call(handler_, "plugin:dialog|message", {{"message", "m"}, {"title", "T"}});
  ASSERT_TRUE(titled);
  EXPECT_EQ(engine_.message_requests.back().title, "T");

  // A missing message and a non-string message are both refused with the same text.
  for (const auto& bad : {nlohmann::json::object(), nlohmann::json{{"message", 5}}}) {
    auto refused = call(handler_, "plugin:dialog|message", bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "the message dialog needs a message text");
  }
}

// The hold leaves the first dialog open and unanswered, so the handler is called directly here;
// call() would wait its full 30 seconds.
TEST_F(PageCallsTest, OneDialogAtATimeWhicheverKind) {
  engine_.hold = true;
  engine_.dialog_answer = "/home/u/a.mp4";
  std::optional<vt::Result<std::string>> first;
  handler_("plugin:dialog|open", nlohmann::json::object(),
           [&](vt::Result<std::string> a) { first.emplace(std::move(a)); });
  ASSERT_FALSE(first.has_value());  // the dialog is open
  // Every second dialog is refused while the first is open, and none reaches the engine.
  const std::pair<const char*, nlohmann::json> second[] = {
      {"plugin:dialog|open", nlohmann::json::object()},
      {"plugin:dialog|save", nlohmann::json::object()},
      {"plugin:dialog|message", {{"message", "m"}}},
  };
  for (const auto& [command, args] : second) {
    SCOPED_TRACE(command);
    auto refused = call(handler_, command, args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), vt::shell::kDialogBusyError);
  }
  EXPECT_EQ(engine_.file_requests.size(), 1u);
  EXPECT_TRUE(engine_.message_requests.empty());
  // Commands still run while a dialog is open.
  EXPECT_TRUE(call(handler_, "runtime_status", nlohmann::json::object()));

  // finish delivers the held answer on this thread, so `first` is filled before the next line
  // runs. Delivering it also frees the dialog slot for the message dialog below.
  engine_.finish();
  ASSERT_TRUE(first.has_value() && *first);
  EXPECT_EQ(**first, "\"/home/u/a.mp4\"");
  // Once it has answered, the next dialog opens.
  engine_.hold = false;
  engine_.message_choice = 0;
  auto next = call(handler_, "plugin:dialog|message", {{"message", "m"}});
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(*next, "\"Ok\"");
}

// With the folder variable set, save answers with the folder joined to the default path's file
// name and ignores that path's own folder: "/elsewhere/final video.mp4" gives picks/final
// video.mp4. With no default path the answer is null. A message answers with its first button, Yes
// for YesNo, and neither dialog reaches the engine.
TEST_F(PageCallsTest, DialogTestHookAnswersSaveAndMessageWithoutAsking) {
  ::setenv(vt::shell::kTestDialogDirVariable, (dir_ / "picks").c_str(), 1);
  auto saved = call(handler_, "plugin:dialog|save",
                    {{"options", {{"defaultPath", "/elsewhere/final video.mp4"}}}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, nlohmann::json((dir_ / "picks" / "final video.mp4").string()).dump());
  auto unnamed = call(handler_, "plugin:dialog|save", nlohmann::json::object());
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(*unnamed, "null");
  auto message = call(handler_, "plugin:dialog|message", {{"message", "m"}, {"buttons", "YesNo"}});
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "\"Yes\"");
  EXPECT_TRUE(engine_.file_requests.empty());
  EXPECT_TRUE(engine_.message_requests.empty());
}

namespace {

// track counts only long commands, matched by exact name, and returns a reply that ends the count.
// Traced: install alone gives the installation question. Adding run_pipeline and rerender switches
// to the video question. Answering run leaves rerender, so the question stays on video. Answering
// rerender leaves install, and answering install leaves nothing.
TEST(CommandsInFlight, TheQuestionNamesWhatRunsUntilItHasAnswered) {
  using vt::shell::kInstallRunningQuestion;
  using vt::shell::kVideoRunningQuestion;
  vt::shell::CommandsInFlight in_flight;
  auto question = [&]() -> std::string {
    auto q = in_flight.quit_question();
    return q ? q->request.message : "";
  };
  auto noop = [](vt::Result<std::string>) {};
  // Short commands and dialogs are not counted.
  for (const char* command : {"runtime_status", "read_mapping", "write_mapping",
                              "default_projects_dir", "plugin:dialog|open", "Run_Pipeline"}) {
    SCOPED_TRACE(command);
    // `reply` is dropped at the end of each iteration; a short command leaves no count either way.
    auto reply = in_flight.track(command, noop);
    EXPECT_EQ(question(), "");
  }
  auto install = in_flight.track("install_runtime", noop);
  EXPECT_EQ(question(), kInstallRunningQuestion);
  auto run = in_flight.track("run_pipeline", noop);
  auto rerender = in_flight.track("rerender", noop);
  EXPECT_EQ(question(), kVideoRunningQuestion);  // a video goes before an installation
  run(std::string("{}"));
  EXPECT_EQ(question(), kVideoRunningQuestion);
  rerender(vt::Error("failed"));
  // The second call finds the count already ended and leaves install's count alone.
  rerender(vt::Error("answered twice"));  // counted once
  EXPECT_EQ(question(), kInstallRunningQuestion);
  install(std::string("null"));
  EXPECT_EQ(question(), "");

  // A reply dropped unanswered ends the count too.
  { auto dropped = in_flight.track("install_runtime", noop); }
  EXPECT_EQ(question(), "");
}

// Every long command of the back end's table asks before the window closes while it runs, so
// that closing never ends one unasked; no short command asks.
TEST(CommandsInFlight, EveryLongCommandOfTheTableIsCounted) {
  auto noop = [](vt::Result<std::string>) {};
  // Each row gets a fresh CommandsInFlight so that counts do not carry over. A question must exist
  // exactly when the row's kind is not short_command.
  for (const vt::backend::CommandRow& row : vt::backend::command_rows()) {
    SCOPED_TRACE(std::string(row.name));
    vt::shell::CommandsInFlight in_flight;
    auto reply = in_flight.track(row.name, noop);
    EXPECT_EQ(in_flight.quit_question().has_value(),
              row.kind != vt::backend::CommandKind::short_command);
  }
}

TEST(CommandsInFlight, TheQuestionKeepsWorkingByDefault) {
  vt::shell::CommandsInFlight in_flight;
  auto reply = in_flight.track("rerender", [](vt::Result<std::string>) {});
  auto q = in_flight.quit_question();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->request.title, "");  // the dialog's title is the product name
  EXPECT_EQ(q->request.buttons, (std::vector<std::string>{"Stop and quit", "Keep working"}));
  // confirm is the index of the quitting button, "Stop and quit". default_button 1 makes "Keep
  // working" the default choice.
  EXPECT_EQ(q->confirm, 0u);
  EXPECT_EQ(q->request.default_button, 1u);
}

}  // namespace

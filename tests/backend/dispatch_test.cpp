// Every command through dispatch_command, with a recording application handle and no window.
#include "backend/commands/dispatch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "backend/commands/task_runtime.h"
#include "pipeline/core/fs.h"
#include "tests/backend/support/recording_app.h"
#include "tests/support/component_env.h"
#include "tests/support/faults.h"
#include "tests/support/test_env.h"

namespace vt {
namespace {

namespace fs = std::filesystem;
using backend::Answer;
using nlohmann::json;
using test::call;
using test::RecordingApp;

// Each call gets a fresh recording handle, so the events seen by one check come only from its own
// command.
std::shared_ptr<RecordingApp> make_app() {
  return std::make_shared<RecordingApp>();
}

// These are pipeline arguments whose input files do not exist. Tests use them where the run must
// fail before it reads the inputs, or they replace video and pdf with real files.
json video_args(const fs::path& project) {
  return {{"video", "/nonexistent/lecture.mp4"},
          {"pdf", "/nonexistent/slides.pdf"},
          {"project_dir", project.string()},
          {"language", "en"},
          {"whisper_model", "tiny"}};
}

TEST(Dispatch, UnknownNamesAreNotFound) {
  // Names match exactly: a different case, a trailing space or an empty name is not found, and the
  // error text includes the name as given.
  for (const char* name : {"Runtime_Status", "RUN_PIPELINE", "runtime_status ", "nope", ""}) {
    EXPECT_EQ(call(name, json::object(), make_app()),
              Answer::error("command " + std::string(name) + " not found"));
  }
}

// Each command runs where the table says: a short one answers on the calling thread before
// dispatch_command returns, a long one from a blocking-work thread.
TEST(Dispatch, ShortCommandsAnswerOnTheCallingThreadLongOnesOnAThreadOfTheirOwn) {
  using backend::CommandKind;
  test::TempDir dir;
  test::ScopedEnv env;  // every component present: the installation answers at once
  // With an empty exception list, every component override points at this existing file.
  const fs::path present = dir.write("present", "x");
  test::set_overrides_except(env, present, {});
  const std::vector<std::pair<std::string, CommandKind>> cases = {
      {"runtime_status", CommandKind::short_command},
      {"read_mapping", CommandKind::short_command},
      {"write_mapping", CommandKind::short_command},
      {"default_projects_dir", CommandKind::short_command},
      {"run_pipeline", CommandKind::video_job},
      {"rerender", CommandKind::video_job},
      {"install_runtime", CommandKind::install_job},
  };
  // The table must hold exactly these rows, so adding a command requires adding its case here.
  EXPECT_EQ(backend::command_rows().size(), cases.size());
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    const backend::CommandRow* row = backend::find_command(name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, name);
    EXPECT_EQ(row->kind, kind);
    // The promise records the thread that answered. The returned flag is set only after
    // dispatch_command comes back, so the callback can tell whether it ran inside the call.
    std::promise<std::thread::id> answered_on;
    std::atomic<bool> returned{false};
    std::atomic<bool> answered_before_return{false};
    Answer answer;
    backend::dispatch_command(
        name, json::object(),
        [&](Answer a) {
          answered_before_return = !returned;
          answer = std::move(a);
          answered_on.set_value(std::this_thread::get_id());
        },
        make_app());
    returned = true;
    auto thread = answered_on.get_future();
    // The 30-second bound turns a lost answer into a failure instead of a hang.
    ASSERT_EQ(thread.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A long command's answer may come before or after dispatch_command returns, so only the
    // thread is checked for it.
    if (kind == CommandKind::short_command) {
      EXPECT_TRUE(answered_before_return);
      EXPECT_EQ(thread.get(), std::this_thread::get_id());
    } else {
      EXPECT_NE(thread.get(), std::this_thread::get_id());
    }
    if (name == "install_runtime") {
      // Every component override points at an existing file, so install_runtime has nothing to
      // fetch and answers null.
      EXPECT_EQ(answer, Answer::value("null"));  // nothing to install
    }
  }
}

// The handle's lookups throw: a short command answers with the exception's text, a long one
// with the failed-task text; the process goes on either way.
TEST(Dispatch, ACommandThatThrowsIsAnsweredWithItsErrorText) {
  // Both lookups on the handle throw. default_projects_dir meets the first, and the video commands
  // meet the version lookup.
  struct ThrowingApp : RecordingApp {
    std::optional<fs::path> documents_dir() const override {
      throw std::runtime_error("no known folders");
    }
    backend::AppVersion version() const override { throw std::runtime_error("no version"); }
  };
  test::TempDir dir;
  // The task number varies between runs, so the long commands are matched with a pattern rather
  // than an exact text.
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"default_projects_dir", json::object(), "no known folders"},
      {"run_pipeline",
       {{"args", video_args(dir / "p")}},
       "task [0-9]+ panicked with message \"no version\""},
      {"rerender",
       {{"args", video_args(dir / "p")}},
       "task [0-9]+ panicked with message \"no version\""},
  };
  for (const auto& [command, args, pattern] : cases) {
    SCOPED_TRACE(command);
    auto answer = call(command, args, std::make_shared<ThrowingApp>());
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(std::regex_match(answer->text, std::regex(pattern))) << answer->text;
  }
  // The throw comes before anything creates the project folder.
  EXPECT_FALSE(fs::exists(dir / "p"));
}

// Each error names the offending key and the command. When several keys are wrong, the expected
// texts name just one of them.
TEST(Dispatch, ArgumentErrorsNameTheKeyAndTheCommand) {
  test::TempDir dir;
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"read_mapping", json::object(),
       "invalid args `projectDir` for command `read_mapping`: command read_mapping missing "
       "required key projectDir"},
      {"read_mapping",
       {{"projectDir", nullptr}},
       "invalid args `projectDir` for command `read_mapping`: invalid type: null, expected a "
       "string"},
      {"read_mapping",
       {{"projectDir", 5}},
       "invalid args `projectDir` for command `read_mapping`: invalid type: integer `5`, expected "
       "a string"},
      {"write_mapping",
       {{"projectDir", dir.path().string()}},
       "invalid args `mapping` for command `write_mapping`: command write_mapping missing required "
       "key mapping"},
      {"write_mapping",
       {{"mapping", json::object()}},
       "invalid args `projectDir` for command `write_mapping`: command write_mapping missing "
       "required key projectDir"},
      {"write_mapping",
       {{"projectDir", json::array()}, {"mapping", 1}},
       "invalid args `projectDir` for command `write_mapping`: invalid type: sequence, expected a "
       "string"},
      {"run_pipeline", json::object(),
       "invalid args `args` for command `run_pipeline`: command run_pipeline missing required key "
       "args"},
      {"run_pipeline",
       {{"args", "x"}},
       "invalid args `args` for command `run_pipeline`: invalid type: string \"x\", expected "
       "struct "
       "PipelineArgs"},
      {"rerender",
       {{"args", json::array({"a", "b"})}},
       "invalid args `args` for command `rerender`: invalid length 2, expected struct PipelineArgs "
       "with 10 elements"},
      {"rerender",
       {{"args",
         [&] {
           // The args are otherwise valid, with only video set to null.
           json a = video_args(dir / "p");
           a["video"] = nullptr;
           return a;
         }()}},
       "invalid args `args` for command `rerender`: invalid type: null, expected a string"},
      {"run_pipeline",
       {{"args",
         [&] {
           // Two fields are removed, but the expected text names only `pdf`.
           json a = video_args(dir / "p");
           a.erase("whisper_model");
           a.erase("pdf");
           return a;
         }()}},
       "invalid args `args` for command `run_pipeline`: missing field `pdf`"},
  };
  for (const auto& [command, args, text] : cases) {
    SCOPED_TRACE(command);
    auto app = make_app();
    EXPECT_EQ(call(command, args, app), Answer::error(text));
    // An argument error is answered before any progress event is sent.
    EXPECT_TRUE(app->events().empty());
  }
  // No case reaches the point where a project folder would be created.
  EXPECT_FALSE(fs::exists(dir / "p"));  // no project folder touched
}

TEST(Dispatch, ReadMappingAnswersTheStoredValueWithSortedKeys) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // none: no work folder at all
    Answer answer;
  };
  // A stored value comes back compact, with object keys sorted at every depth and numbers written
  // as stored, so 12.0 stays 12.0 and 3 stays 3. Parse failures answer with the parser's text,
  // including line and column.
  const std::vector<Case> cases = {
      {"no work folder", std::nullopt, Answer::error("No such file or directory (os error 2)")},
      {"keys sorted, numbers kept",
       R"({"video_duration": 12.0, "intro_seconds": 3, "slides": [{"start": 1.5, "png": "work/slides/a.png", "index": 1, "role": null}], "text": {}, "opener_end": 4, "outro_start": 9})",
       Answer::value(
           R"({"intro_seconds":3,"opener_end":4,"outro_start":9,"slides":[{"index":1,"png":"work/slides/a.png","role":null,"start":1.5}],"text":{},"video_duration":12.0})")},
      {"not a mapping is answered unchecked", R"(  [1, "two"]  )", Answer::value(R"([1,"two"])")},
      {"cut short", R"({"a":)", Answer::error("EOF while parsing a value at line 1 column 5")},
      {"trailing text", "{}\n x", Answer::error("trailing characters at line 2 column 2")},
      {"not UTF-8", "{\"a\":\"\xff\"}", Answer::error("stream did not contain valid UTF-8")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // A case without a file gets no work folder at all.
    if (c.file) dir.write("work/mapping.json", *c.file);
    EXPECT_EQ(call("read_mapping", {{"projectDir", dir.path().string()}}, make_app()), c.answer);
  }
  // A work folder without mapping.json gives the same not-found error as having no work folder.
  test::TempDir no_file;
  no_file.mkdir("work");
  EXPECT_EQ(call("read_mapping", {{"projectDir", no_file.path().string()}}, make_app()),
            Answer::error("No such file or directory (os error 2)"));
}

TEST(Dispatch, WriteMappingWritesIndentedSortedJsonAndReadsBack) {
  // The expected bytes show a two-space indent, keys sorted at every depth, empty containers kept
  // as {} and [], and no trailing newline.
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"object", json::parse(R"({"b":[1,{"z":null,"a":true}],"a":"x","e":{},"f":[]})"),
       "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {\n      \"a\": true,\n      \"z\": null\n    "
       "}\n"
       "  ],\n  \"e\": {},\n  \"f\": []\n}"},
      {"null", nullptr, "null"},
      {"text", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const auto& [what, mapping, bytes] : cases) {
    SCOPED_TRACE(what);
    test::TempDir dir;
    // The old file has 4096 spaces, more than any new content, so a write that kept the old length
    // would leave spaces behind and fail the exact byte comparison.
    dir.write("work/mapping.json", std::string(4096, ' '));  // replaced whole
    const json args = {{"projectDir", dir.path().string()}, {"mapping", mapping}};
    EXPECT_EQ(call("write_mapping", args, make_app()), Answer::value("null"));
    std::ifstream in(dir / "work/mapping.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    auto read = call("read_mapping", {{"projectDir", dir.path().string()}}, make_app());
    ASSERT_TRUE(read && read->ok);
    // Reading back through read_mapping yields the same JSON value that was written.
    EXPECT_EQ(json::parse(read->text), mapping);
  }
}

// write_mapping in a child process cut short by a size limit, or killed during a large write:
// the stored mapping reads back unchanged, and the next write_mapping replaces it.
TEST(Dispatch, WriteMappingCutShortKeepsTheStoredMapping) {
  // The stored mapping the child must leave untouched; read_mapping reports it back compact.
  const std::string stored = "{\n  \"intro_seconds\": 3,\n  \"slides\": []\n}";
  const json edited = {{"intro_seconds", 4}, {"slides", json::array({{{"index", 1}}})}};
  struct Case {
    const char* what;
    json mapping;
    rlim_t limit;
    bool kill;
  };
  // A 16-byte size limit is smaller than the edited mapping. The second case writes a note of 24u
  // << 20 bytes, which is 25165824, so the kill can land mid-write.
  const Case cases[] = {
      {"size limit", edited, 16, false},
      {"killed during a large write", {{"note", std::string(24u << 20, 'x')}}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path file = dir.write("work/mapping.json", stored);
    const json args = {{"projectDir", dir.path().string()}, {"mapping", c.mapping}};
    test::ChildFaults faults;
    faults.file_size_limit = c.limit;
    if (c.kill) {
      // The child is killed once file_growing_in reports growth of 1u << 20 bytes (1 MiB) in the
      // work folder.
      faults.kill_when = [&] { return test::file_growing_in(dir / "work", file, 1u << 20); };
    }
    const test::ChildEnd end = test::run_in_child(
        [&] {
          // The child reports the answer's text, or "no answer" when the call gave none.
          auto answer = call("write_mapping", args, make_app());
          return answer ? answer->text : std::string("no answer");
        },
        faults);
    if (c.kill) {
      // The streamed message is shown when the child was not killed, meaning the write finished
      // before the kill could happen.
      EXPECT_EQ(end.signal, SIGKILL) << "the write ended before the kill";
    } else {
      EXPECT_EQ(end.report, "File too large (os error 27)");
    }
    // Whichever way the child ended, mapping.json still holds the stored mapping.
    EXPECT_EQ(call("read_mapping", {{"projectDir", dir.path().string()}}, make_app()),
              Answer::value(R"({"intro_seconds":3,"slides":[]})"));
    // No leftover from the cut-short write blocks the next save.
    EXPECT_EQ(call("write_mapping", {{"projectDir", dir.path().string()}, {"mapping", edited}},
                   make_app()),
              Answer::value("null"));
    EXPECT_EQ(call("read_mapping", {{"projectDir", dir.path().string()}}, make_app()),
              Answer::value(edited.dump()));
  }
}

// A project copied from a colleague may hold links: the editor's save never writes outside the
// project, nor into a FIFO or a device, and a link to another record of the project is written
// through.
TEST(Dispatch, WriteMappingStaysInsideTheProject) {
  struct Case {
    const char* what;
    std::function<void(const test::TempDir&)> arrange;
    // why is the reason appended after the refused path in the error text.
    const char* refused;  // the refused path inside the project; null: written
    const char* why;
  };
  const Case cases[] = {
      {"a link to a user's file",
       [](const test::TempDir& t) {
         // The mapping file is a link to a file outside the project.
         fs::create_symlink(t / "mine/notes.txt", t / "project/work/mapping.json");
       },
       "work/mapping.json", kLinkLeadsOutside},
      {"a link to a device of the user's",
       [](const test::TempDir& t) {
         // A character device node is made in the user's folder, and the mapping file links to it.
         ASSERT_EQ(::mknod((t / "mine/null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
         fs::create_symlink(t / "mine/null", t / "project/work/mapping.json");
       },
       "work/mapping.json", kLinkLeadsOutside},
      {"a FIFO",
       [](const test::TempDir& t) {
         ASSERT_EQ(::mkfifo((t / "project/work/mapping.json").c_str(), 0600), 0);
       },
       "work/mapping.json", kNotARegularFile},
      {"work linked to a user's folder",
       [](const test::TempDir& t) {
         // Here the work folder itself is a link out of the project, so the refusal names "work"
         // rather than the file.
         fs::remove_all(t / "project/work");
         fs::create_directory_symlink(t / "mine", t / "project/work");
       },
       "work", kLinkLeadsOutside},
      {"a link to another record of the project",
       [](const test::TempDir& t) {
         t.write("project/work/mapping-v2.json", "{}");
         // This relative link stays inside the work folder, so the write goes through to
         // mapping-v2.json and the link is kept.
         fs::create_symlink("mapping-v2.json", t / "project/work/mapping.json");
       },
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir t;
    t.mkdir("project/work");
    const fs::path notes = t.write("mine/notes.txt", "my notes");
    // Mode 0600 is set so the later check proves the save changed neither the file's content nor
    // its mode.
    fs::permissions(notes, fs::perms(0600));
    c.arrange(t);
    const json args = {{"projectDir", (t / "project").string()}, {"mapping", {{"a", 1}}}};
    const auto answer = call("write_mapping", args, make_app());
    if (c.refused == nullptr) {
      EXPECT_EQ(answer, Answer::value("null"));
      EXPECT_TRUE(fs::is_symlink(t / "project/work/mapping.json"));
      // The link target receives the same indented, sorted JSON that a plain file would.
      EXPECT_EQ(test::read_all(t / "project/work/mapping-v2.json"), "{\n  \"a\": 1\n}");
    } else {
      // A refusal reads "will not write <project path>: <reason>".
      EXPECT_EQ(answer, Answer::error("will not write " + (t / "project" / c.refused).string() +
                                      ": " + c.why));
    }
    EXPECT_EQ(test::read_all(notes), "my notes");
    EXPECT_EQ(fs::status(notes).permissions(), fs::perms(0600));
    // The FIFO and the device node are what they were.
    const fs::path null_device = t / "mine/null", record = t / "project/work/mapping.json";
    // symlink_status looks at the node itself and not through a link; the device exists only in
    // its own case.
    if (fs::exists(fs::symlink_status(null_device))) {
      EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null_device)));
    }
    if (std::string_view(c.what) == "a FIFO") {
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(record)));
    }
  }
}

// The save does not create a missing work folder.
TEST(Dispatch, WriteMappingWithoutWorkFolderFailsAndCreatesNothing) {
  test::TempDir dir;
  EXPECT_EQ(
      call("write_mapping", {{"projectDir", dir.path().string()}, {"mapping", 1}}, make_app()),
      Answer::error("No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(dir / "work"));
}

TEST(Dispatch, DefaultProjectsDirIsCreatedInDocuments) {
  test::TempDir dir;
  auto app = make_app();
  app->documents = dir / "Documents";
  // The answer is the folder path encoded as a JSON string, with Vantorel under the documents
  // folder.
  const Answer expected = Answer::value(json(dir.path().string() + "/Documents/Vantorel").dump());
  EXPECT_EQ(call("default_projects_dir", json::object(), app), expected);
  EXPECT_TRUE(fs::is_directory(dir / "Documents/Vantorel"));
  // Asking again when the folder already exists gives the same answer.
  EXPECT_EQ(call("default_projects_dir", json::object(), app), expected);  // present: fine

  app->documents = std::nullopt;
  // With no documents folder known, the answer is "unknown path".
  EXPECT_EQ(call("default_projects_dir", json::object(), app), Answer::error("unknown path"));

  app->documents = dir.write("a-file", "x");
  // A documents path that is a file fails with the operating system's not-a-directory text.
  EXPECT_EQ(call("default_projects_dir", json::object(), app),
            Answer::error("Not a directory (os error 20)"));
}

TEST(Dispatch, RuntimeStatusAnswersFiveEntriesInOrder) {
  test::TempDir dir;
  test::ScopedEnv env;
  test::unset_component_overrides(env);
  env.set("VT_RUNTIME_DIR", (dir / "rt").string());
  // The PATH folder is empty, so the only components found are node through its marker and pdfium
  // through its variable.
  env.set("PATH", dir.mkdir("bin").string());
  dir.write("rt/node/bin/node", "x");
  env.set("VT_PDFIUM", dir.path().string());
  const std::string rt = (dir / "rt").string();
  // The five entries come in kAllComponents order. Components not found report their marker path
  // under rt, and pdfium reports its variable's folder.
  EXPECT_EQ(
      call("runtime_status", json::object(), make_app()),
      Answer::value(
          "[{\"component\":\"ffmpeg\",\"installed\":false,\"detail\":\"" + rt +
          "/ffmpeg/ffmpeg\"},{\"component\":\"whisper\",\"installed\":false,\"detail\":\"" + rt +
          "/whisper/faster-whisper-xxl\"},{\"component\":\"node\",\"installed\":true,"
          "\"detail\":\"" +
          rt +
          "/node/bin/node\"},{\"component\":\"pdfium\",\"installed\":"
          "true,\"detail\":\"" +
          dir.path().string() +
          " (env override)\"},{\"component\":"
          "\"hyperframes\",\"installed\":false,\"detail\":\"" +
          rt + "/hyperframes/node_modules/hyperframes/package.json\"}]"));
}

// The answer's bytes, for paths that JSON must escape or that are not UTF-8: quotes and
// backslashes escaped, control characters as \u00XX, other characters as UTF-8, a byte of a PATH
// folder that is not UTF-8 as U+FFFD; found ones with their source after the path.
TEST(Dispatch, RuntimeStatusAnswerBytes) {
  test::TempDir dir;
  test::ScopedEnv env;
  test::unset_component_overrides(env);
  // The runtime folder's name holds a quote, a backslash, a tab, an é and the control byte 0x01.
  const std::string odd = "q\"b\\s\t\u00e9\x01";
  const std::string odd_json = std::string(R"(q\"b\\s\t)") + "\u00e9" + R"(\u0001)";
  env.set("VT_RUNTIME_DIR", (dir / odd).string());
  // This PATH folder has a quote and a byte that is not UTF-8. The quote is escaped, and the byte
  // becomes U+FFFD in the detail.
  env.set("PATH", dir.mkdir("bin-\"\xff").string());
  dir.write("bin-\"\xff/node", "#!/bin/sh\n", true);
  dir.write(odd + "/whisper/faster-whisper-xxl", "x");
  // The backslash in the pdfium folder shows up doubled in the answer.
  env.set("VT_PDFIUM", dir.mkdir("lib\\pdf").string());
  const std::string base = dir.path().string();
  const std::string rt = base + "/" + odd_json;
  EXPECT_EQ(call("runtime_status", json::object(), make_app()),
            Answer::value(R"j([{"component":"ffmpeg","installed":false,"detail":")j" + rt +
                          R"j(/ffmpeg/ffmpeg"},{"component":"whisper","installed":true,)j"
                          R"j("detail":")j" +
                          rt +
                          R"j(/whisper/faster-whisper-xxl"},)j"
                          R"j({"component":"node","installed":true,"detail":")j" +
                          base +
                          R"j(/bin-\")j"
                          "\uFFFD"
                          R"j(/node (system install on PATH)"},)j"
                          R"j({"component":"pdfium","installed":true,"detail":")j" +
                          base +
                          R"j(/lib\\pdf (env override)"},)j"
                          R"j({"component":"hyperframes","installed":false,"detail":")j" +
                          rt + R"j(/hyperframes/node_modules/hyperframes/package.json"}])j"));
}

// The video commands with a run that fails at once: a tool's variable names nothing.
TEST(Dispatch, VideoCommandsAnswerTheJobsErrorText) {
  for (const char* command : {"run_pipeline", "rerender"}) {
    SCOPED_TRACE(command);
    test::TempDir dir;
    test::ScopedEnv env;
    // FFMPEG names a file that does not exist, so each video command fails before it sends any
    // progress event.
    env.set("FFMPEG", (dir / "missing-ffmpeg").string());
    auto app = make_app();
    auto answer = call(command, {{"args", video_args(dir / "project")}}, app);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, Answer::error("FFMPEG is set but does not exist: " +
                                     (dir / "missing-ffmpeg").string()));
    EXPECT_TRUE(app->events().empty());
  }
}

// A re-render whose saved mapping is the JSON null fails when it reads the mapping.
TEST(Dispatch, RerenderOfANullMappingFails) {
  test::TempDir dir;
  test::ScopedEnv env;
  const fs::path tool = dir.write("tool", "#!/bin/sh\n", true);
  // Each program variable points at a script that does nothing, so the tool checks pass and the
  // failure must come from the mapping.
  test::set_program_overrides(env, tool);
  dir.mkdir("project/work");
  auto app = make_app();
  // write_mapping stores the JSON null, which rerender then reads.
  ASSERT_EQ(call("write_mapping",
                 {{"projectDir", (dir / "project").string()}, {"mapping", nullptr}}, app),
            Answer::value("null"));
  auto answer = call("rerender", {{"args", video_args(dir / "project")}}, app);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->text.find("invalid type: null, expected struct Mapping"), std::string::npos)
      << answer->text;
}

// Two long commands started together each get a blocking thread at once, also while one thread
// idles: each waits for the other to be running.
TEST(Dispatch, TwoLongCommandsStartedTogetherRunAtTheSameTime) {
  // One command runs first so a blocking thread exists. Each round then waits for an idle one,
  // which tests that a pool with one idle thread still runs both commands at once.
  std::promise<Answer> warmed;
  backend::start_blocking_command([&](Answer a) { warmed.set_value(std::move(a)); },
                                  [] { return Answer::value("null"); });
  ASSERT_EQ(warmed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Waiting for an idle thread is bounded; after 30 seconds the round goes ahead anyway.
    const auto idle_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (backend::command_runtime().idle_blocking_thread_count() == 0 &&
           std::chrono::steady_clock::now() < idle_deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    // Each run counts itself in and waits up to 10 seconds for the count to reach 2. If the
    // runtime queued the second behind the first, the first times out and answers "ran alone".
    auto rendezvous = [&] {
      std::unique_lock lock(mutex);
      ++running;
      changed.notify_all();
      const bool met =
          changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == 2; });
      return met ? Answer::value("null") : Answer::error("ran alone");
    };
    std::promise<Answer> first, second;
    backend::start_blocking_command([&](Answer a) { first.set_value(std::move(a)); }, rendezvous);
    backend::start_blocking_command([&](Answer a) { second.set_value(std::move(a)); }, rendezvous);
    auto first_answer = first.get_future(), second_answer = second.get_future();
    ASSERT_EQ(first_answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(second_answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(first_answer.get(), Answer::value("null"));
    ASSERT_EQ(second_answer.get(), Answer::value("null"));
  }
}

TEST(Dispatch, ThrowingWorkIsAnsweredWithTheFailedTaskTextAndLaterCommandsRun) {
  // A std::exception's message is quoted in the answer. A thrown non-exception value, here the int
  // 1, gives only "task N panicked".
  const std::vector<std::pair<std::function<Answer()>, std::string>> cases = {
      {[]() -> Answer { throw std::runtime_error("index out of range"); },
       "task [0-9]+ panicked with message \"index out of range\""},
      {[]() -> Answer { throw 1; }, "task [0-9]+ panicked"},
  };
  for (const auto& [work, pattern] : cases) {
    std::promise<Answer> answered;
    backend::start_blocking_command([&](Answer a) { answered.set_value(std::move(a)); }, work);
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Answer answer = future.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(std::regex_match(answer.text, std::regex(pattern))) << answer.text;
  }
  test::TempDir dir;
  auto app = make_app();
  app->documents = dir.path();
  EXPECT_TRUE(call("default_projects_dir", json::object(), app)->ok);
  // run_pipeline without args still gets an error answer, so the runtime keeps serving after the
  // failed tasks.
  EXPECT_EQ(call("run_pipeline", json::object(), app)->ok, false);  // the runtime still answers
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// A run whose speech-recognition tool fails: the stage events sent before the failure arrive in
// order, each with its stage before its message, and the answer is the job's error.
TEST(Dispatch, RunPipelineSendsStageEventsBeforeItsFailure) {
  test::TempDir dir;
  test::ScopedEnv env;
  // The script prints "tool broke" on standard error and exits with status 1. Every program
  // variable points at it, so the first tool the run uses fails.
  const fs::path failing =
      dir.write("failing-tool", "#!/bin/sh\necho 'tool broke' >&2\nexit 1\n", true);
  test::set_program_overrides(env, failing);
  // The input files exist but hold no real media, which is enough for the run to reach its first
  // tool.
  dir.write("lecture.mp4", "not a video");
  dir.write("slides.pdf", "%PDF-1.4");
  json args = video_args(dir / "project");
  args["video"] = (dir / "lecture.mp4").string();
  args["pdf"] = (dir / "slides.pdf").string();
  auto app = make_app();
  auto answer = call("run_pipeline", {{"args", args}}, app);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  const auto events = app->events();
  ASSERT_FALSE(events.empty());
  // The first event belongs to the transcribe stage, with stage written before message.
  EXPECT_TRUE(std::regex_match(events.front().payload,
                               std::regex(R"(\{"stage":"transcribe","message":".*"\})")))
      << events.front().payload;
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "pipeline://progress");
    EXPECT_TRUE(
        std::regex_match(event.payload, std::regex(R"(\{"stage":"[a-z_]+","message":.*\})")))
        << event.payload;
  }
  // The tool's own output line reaches the front end under its stage, and ends the answer.
  EXPECT_EQ(events.back().payload, R"({"stage":"transcribe","message":"tool broke"})");
  // The job's error text ends with the tool's own output line.
  EXPECT_TRUE(answer->text.ends_with("tool broke")) << answer->text;
}

}  // namespace
}  // namespace vt

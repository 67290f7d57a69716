/*
 * Routes each command the page names to its handler through one static table of rows, each holding
 * a name, a kind and a handler. dispatch_command finds the row by exact name. Short commands run
 * at once on the caller's thread, and an exception from one becomes its error answer. Video and
 * install jobs get copies of their arguments and app handle and go to the command runtime, which
 * answers from its own thread. Handlers read their arguments with read_arg, which puts any failure
 * into the argument-error text.
 */
#include "backend/commands/dispatch.h"

#include <filesystem>

#include "backend/commands/task_runtime.h"
#include "backend/jobs/jobs.h"
#include "backend/records/pipeline_args.h"
#include "backend/runtime/component.h"
#include "pipeline/core/fs.h"
#include "pipeline/json/json.h"
#include "pipeline/records/project_paths.h"
#include "platform/platform.h"

namespace vt::backend {
namespace fs = std::filesystem;

namespace {

// Joined under the user's Documents folder by default_projects_dir.
constexpr const char* kProjectsFolder = "Vantorel";
// The answer when the app handle finds no Documents folder.
constexpr const char* kUnknownPath = "unknown path";
constexpr const char* kExpectString = "a string";

// Reads the argument `key` of `command` with `reader`; the error is the argument-error text.
template <class T, class Reader>
Result<T> read_arg(const nlohmann::json& args, std::string_view command, const char* key,
                   Reader reader) {
  // A non-object and an absent key both give the missing-key text. For example, read_mapping with
  // {} answers "invalid args `projectDir` for command `read_mapping`: command read_mapping missing
  // required key projectDir".
  const auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end()) {
    return Error(argument_error_text(command, key, missing_key_text(command, key)));
  }
  Result<T> value = reader(*found);
  // The reader's own message becomes the argument error's last part, so a non-string projectDir
  // ends in ", expected a string".
  if (!value) return Error(argument_error_text(command, key, value.error().text()));
  return value;
}

Result<std::string> read_text(const nlohmann::json& value) {
  if (!value.is_string()) {
    return Error("invalid type: " + json::describe_found(value) + ", expected " + kExpectString);
  }
  return value.get<std::string>();
}

// Accepts any JSON value, null included, so the mapping's content is not checked here.
Result<nlohmann::json> read_any(const nlohmann::json& value) {
  return value;
}

// Keeps the whole error text. The file and parse failures in the handlers below answer only the
// root cause.
Answer answer_of(const Error& error) {
  return Answer::error(error.text());
}

// ---- Short commands ------------------------------------------------------------------------

Answer runtime_status() {
  return Answer::value(runtime_status_to_json(all_component_statuses()));
}

// Parses the project's mapping file and answers it re-serialized compactly, so the answer is the
// parsed value and not the file's text.
Answer read_mapping(std::string_view command, const nlohmann::json& args) {
  auto dir = read_arg<std::string>(args, command, "projectDir", read_text);
  if (!dir) return answer_of(dir.error());
  Result<std::string> text = read_text_file(mapping_json_path(platform::path_from_text(*dir)));
  if (!text) return Answer::error(text.error().root_cause());
  Result<nlohmann::json> value = json::parse(*text);
  if (!value) return Answer::error(value.error().root_cause());
  return Answer::value(json::to_compact(*value));
}

Answer write_mapping(std::string_view command, const nlohmann::json& args) {
  auto dir = read_arg<std::string>(args, command, "projectDir", read_text);
  if (!dir) return answer_of(dir.error());
  auto mapping = read_arg<nlohmann::json>(args, command, "mapping", read_any);
  if (!mapping) return answer_of(mapping.error());
  const fs::path project = platform::path_from_text(*dir);
  // The file is written only when check_mapping_write passes. A failure of either step answers its
  // root cause.
  Status written = check_mapping_write(project);
  if (written) written = write_file(mapping_json_path(project), json::to_pretty(*mapping));
  if (!written) return Answer::error(written.error().root_cause());
  // "null" is JSON text, since an ok answer carries compact JSON.
  return Answer::value("null");
}

Answer default_projects_dir(const AppHandle& app) {
  const auto documents = app.documents_dir();
  if (!documents) return Answer::error(kUnknownPath);
  // create_dir_all runs on every call. The answer is the folder's path as a quoted JSON string.
  const fs::path folder = *documents / platform::path_from_text(kProjectsFolder);
  Status created = create_dir_all(folder);
  if (!created) return Answer::error(created.error().root_cause());
  return Answer::value(json::quote(platform::path_to_text(folder)));
}

// ---- Long commands -------------------------------------------------------------------------

// These run wholly on a blocking-work thread, the reading of their arguments included.
using VideoJob = Result<PipelineResult> (*)(AppPtr, PipelineArgs, std::string);

// Runs on the blocking-work thread. It reads the "args" key with read_pipeline_args, formats the
// app's version with version_text and answers a job failure with its full text.
Answer video_command(const CommandCall& call, VideoJob job) {
  auto parsed = read_arg<PipelineArgs>(call.args, call.command, "args", read_pipeline_args);
  if (!parsed) return answer_of(parsed.error());
  std::string version = version_text(call.app->version());
  Result<PipelineResult> result = job(call.app, std::move(*parsed), std::move(version));
  if (!result) return answer_of(result.error());
  return Answer::value(pipeline_result_to_json(*result));
}

// Install progress goes out through the runtime progress events. On success the answer is JSON
// null.
Answer install_runtime(const AppPtr& app) {
  Status installed = install_missing_components(app);
  return installed ? Answer::value("null") : answer_of(installed.error());
}

// ---- The table -----------------------------------------------------------------------------

constexpr CommandRow kCommands[] = {
    {"runtime_status", CommandKind::short_command,
     [](const CommandCall&) { return runtime_status(); }},
    {"read_mapping", CommandKind::short_command,
     [](const CommandCall& c) { return read_mapping(c.command, c.args); }},
    {"write_mapping", CommandKind::short_command,
     [](const CommandCall& c) { return write_mapping(c.command, c.args); }},
    {"default_projects_dir", CommandKind::short_command,
     [](const CommandCall& c) { return default_projects_dir(*c.app); }},
    {"run_pipeline", CommandKind::video_job,
     [](const CommandCall& c) { return video_command(c, run_pipeline_job); }},
    {"rerender", CommandKind::video_job,
     [](const CommandCall& c) { return video_command(c, rerender_job); }},
    {"install_runtime", CommandKind::install_job,
     [](const CommandCall& c) { return install_runtime(c.app); }},
};

}  // namespace

// The rows in table order, as find_command scans them.
std::span<const CommandRow> command_rows() {
  return kCommands;
}

// A linear scan with exact comparison, so the first row with the name wins.
const CommandRow* find_command(std::string_view name) {
  for (const CommandRow& row : kCommands) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// The continuation runs on the runtime thread. It answers the work's value, or, when the work
// threw, the panic text, such as "task 7 panicked" when the exception carried no message.
void start_blocking_command(Responder respond, std::function<Answer()> work) {
  command_runtime().spawn_blocking<Answer>(
      std::move(work), [respond = std::move(respond)](JoinResult<Answer> joined) {
        respond(joined.value ? std::move(*joined.value) : Answer::error(joined.panic->text()));
      });
}

namespace {

// A short command's answer; an exception thrown inside it becomes its error text, so that it
// never reaches the event loop.
template <class F>
Answer short_command(F&& body) {
  // Only std::exception is caught; anything else thrown leaves this function.
  try {
    return body();
  } catch (const std::exception& e) {
    return Answer::error(e.what());
  }
}

}  // namespace

// Not-found and short commands are answered before this returns. Long ones are answered later from
// a runtime thread.
void dispatch_command(std::string_view name, const nlohmann::json& args, Responder respond,
                      AppPtr app) {
  const CommandRow* row = find_command(name);
  if (row == nullptr) return respond(Answer::error(command_not_found_text(name)));
  if (row->kind == CommandKind::short_command) {
    // The row's name is passed and not the caller's `name`, so the call's command text points into
    // the static table.
    return respond(short_command([&] { return row->handler({row->name, args, app}); }));
  }
  // The JSON args are copied and the handle is moved into the work, because the caller's
  // references may be gone when the thread runs. The row pointer stays valid because the table is
  // static.
  start_blocking_command(std::move(respond), [row, args, app = std::move(app)] {
    return row->handler({row->name, args, app});
  });
}

}  // namespace vt::backend

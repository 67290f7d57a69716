// The one handler of the page's named commands.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "backend/jobs/app_handle.h"

namespace vt::backend {

// One answer to a call: a JSON value as compact text, or an error text shown unchanged.
struct Answer {
  bool ok = false;
  std::string text;
  static Answer value(std::string json) { return {true, std::move(json)}; }
  static Answer error(std::string message) { return {false, std::move(message)}; }
  bool operator==(const Answer&) const = default;
};

// Receives the call's one answer. Short commands answer on the calling thread before
// dispatch_command returns; long commands answer later from a runtime thread.
using Responder = std::function<void(Answer)>;

// Short commands run to their end on the calling thread; long ones (a video job, an
// installation) on a blocking-work thread of their own. The window, asked to close while a long
// one runs, asks first and names what it would stop.
enum class CommandKind { short_command, video_job, install_job };

// One call as its command's handler sees it: the command's name from its row, the call's
// arguments (a JSON object keyed by argument name) and the application handle.
struct CommandCall {
  std::string_view command;
  const nlohmann::json& args;
  const AppPtr& app;
};

// One command the page can call.
struct CommandRow {
  std::string_view name;
  CommandKind kind;
  Answer (*handler)(const CommandCall& call);
};

// Every command, one row each.
std::span<const CommandRow> command_rows();

// The row named exactly `name` (case-sensitive), or null.
const CommandRow* find_command(std::string_view name);

// Runs the command `name` with the call's arguments (a JSON object keyed by argument name).
// Unknown names are answered with the not-found error.
void dispatch_command(std::string_view name, const nlohmann::json& args, Responder respond,
                      AppPtr app);

// ---- Texts of the shell's own part ---------------------------------------------------------

// "command {name} not found"
std::string command_not_found_text(std::string_view name);
// "invalid args `{key}` for command `{command}`: {message}"
std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view message);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);

// Runs `work` as a long command on a thread of its own, started at once, and answers from that
// thread; a throwing work is answered with the failed-task text.
void start_blocking_command(Responder respond, std::function<Answer()> work);

}  // namespace vt::backend

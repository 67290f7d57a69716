/*
 * Routes the page's calls: the open, save and message dialog commands are handled here, and every
 * other command goes to the backend dispatcher. The dialog commands share one DialogGate, which
 * refuses a second dialog while one is showing and remembers the folder of the last picked file.
 * Replies to backend commands pass through CommandsInFlight::track, which counts video jobs and
 * installs until they answer, so quit_question can warn before quitting. Arguments are read
 * leniently: missing or wrongly typed fields fall back to defaults. When the test dialog folder
 * variable is set, dialogs answer at once without showing anything.
 */
#include "shell/page_calls.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

#include "backend/commands/dispatch.h"
#include "pipeline/json/json.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace vt::shell {
namespace {

class ShellAppHandle final : public backend::AppHandle {
 public:
  ShellAppHandle(Engine& engine, backend::AppVersion version)
      : engine_(engine), version_(std::move(version)) {}
  // Copies the event and payload into the engine and always reports success.
  Status emit(std::string_view event, std::string_view payload_json) override {
    engine_.emit(std::string(event), std::string(payload_json));
    return {};
  }
  backend::AppVersion version() const override { return version_; }
  std::optional<std::filesystem::path> documents_dir() const override {
    return platform::documents_dir();
  }

 private:
  // Held by reference, so the handle must not outlive the engine.
  Engine& engine_;
  backend::AppVersion version_;
};

// Button sets of the message dialog by name: each button's label is also its answer.
struct ButtonSet {
  std::string_view name;
  std::vector<std::string> labels;
};

const std::vector<ButtonSet>& button_sets() {
  static const std::vector<ButtonSet> sets = {
      {"Ok", {"Ok"}},
      {"OkCancel", {"Ok", "Cancel"}},
      {"YesNo", {"Yes", "No"}},
      {"YesNoCancel", {"Yes", "No", "Cancel"}},
  };
  return sets;
}

// Custom button sets by key, with the number of labels each takes.
struct CustomButtons {
  std::string_view key;
  std::size_t count;
};
constexpr CustomButtons kCustomButtons[] = {
    {"OkCustom", 1}, {"OkCancelCustom", 2}, {"YesNoCancelCustom", 3}};

// The fallback is a single "Ok", replaced by okButtonLabel when that is a string. A string
// "buttons" picks a named set. An object tries the custom keys in order and takes the first whose
// string labels match its count exactly: {"OkCancelCustom": ["Go", "Stop"]} gives Go and Stop, but
// three labels fall back.
std::vector<std::string> read_buttons(const nlohmann::json& args) {
  std::vector<std::string> fallback = {"Ok"};
  if (args.contains("okButtonLabel") && args["okButtonLabel"].is_string()) {
    fallback = {args["okButtonLabel"].get<std::string>()};
  }
  if (!args.contains("buttons")) return fallback;
  const auto& buttons = args["buttons"];
  if (buttons.is_string()) {
    for (const auto& set : button_sets()) {
      if (set.name == buttons.get<std::string>()) return set.labels;
    }
    return fallback;
  }
  if (!buttons.is_object()) return fallback;
  for (const auto& custom : kCustomButtons) {
    if (!buttons.contains(custom.key)) continue;
    const auto& value = buttons[std::string(custom.key)];
    std::vector<std::string> labels;
    // A one-label key also accepts a bare string; non-string array items are skipped, so ["A", 1]
    // counts as one label.
    if (custom.count == 1 && value.is_string()) labels.push_back(value.get<std::string>());
    if (value.is_array()) {
      for (const auto& l : value) {
        if (l.is_string()) labels.push_back(l.get<std::string>());
      }
    }
    if (labels.size() == custom.count) return labels;
  }
  return fallback;
}

std::string text_or_empty(const nlohmann::json& object, const char* key) {
  if (object.is_object() && object.contains(key) && object[key].is_string()) {
    return object[key].get<std::string>();
  }
  return {};
}

// One dialog at a time: the page's dialog calls and their answers all run on the UI thread.
struct DialogGate {
  bool open = false;
  std::string last_folder;  // of the last file picked: where a dialog without a path starts
};

using Answer = std::function<void(Result<std::string>)>;

// Shows a dialog through `show` unless one is open already; `show` gets the function that
// answers the page and lets the next dialog open.
void through_gate(const std::shared_ptr<DialogGate>& gate, PageReply reply,
                  const std::function<void(Answer)>& show) {
  // A second dialog is refused at once with the busy error, not queued.
  if (gate->open) {
    reply(Error(std::string(kDialogBusyError)));
    return;
  }
  gate->open = true;
  show([gate, reply](Result<std::string> answer) {
    // The gate is cleared before replying, so the page can open its next dialog from inside the
    // reply.
    gate->open = false;
    reply(std::move(answer));
  });
}

std::string path_answer(const std::optional<std::string>& path) {
  // A cancelled dialog answers with the JSON literal null.
  return path ? json::quote(*path) : std::string("null");
}

nlohmann::json options_of(const nlohmann::json& args) {
  if (args.is_object() && args.contains("options") && args["options"].is_object()) {
    return args["options"];
  }
  return nlohmann::json::object();
}

void file_dialog(Engine& engine, const std::shared_ptr<DialogGate>& gate, FileDialogMode mode,
                 const nlohmann::json& args, PageReply reply) {
  auto request = read_file_dialog(mode, options_of(args));
  // In test mode, open picks the first matching file in the folder. Save puts the default path's
  // file name in that folder: "/home/x/clip.mp4" with folder "/tmp/t" gives "/tmp/t/clip.mp4", and
  // no file name gives null.
  if (auto dir = platform::env_var(kTestDialogDirVariable); dir && !dir->empty()) {
    if (mode == FileDialogMode::open) {
      reply(path_answer(pick_from_folder(platform::path_from_text(*dir), request.filters)));
      return;
    }
    const std::filesystem::path name = platform::path_from_text(request.default_path).filename();
    reply(path_answer(name.empty() ? std::nullopt
                                   : std::optional(platform::path_to_text(
                                         platform::path_from_text(*dir) / name))));
    return;
  }
  // last_folder stays empty until a dialog has returned a path.
  if (request.default_path.empty()) request.default_path = gate->last_folder;
  // The [&] capture is used only while through_gate calls show; the engine callback keeps its own
  // copies of answer and gate.
  through_gate(gate, std::move(reply), [&](Answer answer) {
    engine.file_dialog(std::move(request), [answer, gate](std::optional<std::string> path) {
      if (path) {
        gate->last_folder = platform::path_to_text(platform::path_from_text(*path).parent_path());
      }
      answer(path_answer(path));
    });
  });
}

void message_dialog(Engine& engine, const std::shared_ptr<DialogGate>& gate,
                    const nlohmann::json& args, PageReply reply) {
  auto plan = read_message(args);
  if (!plan) {
    reply(std::move(plan).take_error());
    return;
  }
  if (auto dir = platform::env_var(kTestDialogDirVariable); dir && !dir->empty()) {
    reply(json::quote(message_answer(*plan, 0)));
    return;
  }
  through_gate(gate, std::move(reply), [&](Answer answer) {
    auto request = plan->request;
    engine.message_dialog(std::move(request),
                          [answer, plan = *plan](std::optional<std::size_t> chosen) {
                            answer(json::quote(message_answer(plan, chosen)));
                          });
  });
}

// Counts one long command while it lives: until its reply is first called, or dropped.
struct InFlightTicket {
  std::atomic<int>* count;
  std::atomic<bool> ended{false};
  explicit InFlightTicket(std::atomic<int>* c) : count(c) { ++*count; }
  void end() {
    if (!ended.exchange(true)) --*count;
  }
  ~InFlightTicket() { end(); }
};

CloseQuestion quit_question_for(std::string_view text) {
  CloseQuestion q;
  // No title of its own: the dialog takes the product name.
  q.request.message = std::string(text);
  q.request.kind = MessageKind::warning;
  q.request.buttons = {std::string(kStopAndQuit), std::string(kKeepWorking)};
  // Keep working is the default button; index 0, Stop and quit, is the one that confirms quitting.
  q.request.default_button = 1;
  q.confirm = 0;
  return q;
}

}  // namespace

PageReply CommandsInFlight::track(std::string_view command, PageReply reply) {
  using backend::CommandKind;
  const backend::CommandRow* row = backend::find_command(command);
  // Unknown commands and short commands get their reply back unwrapped and are not counted.
  if (row == nullptr || row->kind == CommandKind::short_command) return reply;
  auto ticket =
      std::make_shared<InFlightTicket>(row->kind == CommandKind::video_job ? &videos_ : &installs_);
  // The ticket ends after the first reply, and the count stays up while the reply runs. If every
  // copy of this wrapper is dropped without being called, the ticket's destructor ends it.
  return [ticket, reply = std::move(reply)](Result<std::string> answer) {
    reply(std::move(answer));
    ticket->end();
  };
}

std::optional<CloseQuestion> CommandsInFlight::quit_question() const {
  // Video jobs are checked first, so when both kinds are running the video question is asked.
  if (videos_.load() > 0) return quit_question_for(kVideoRunningQuestion);
  if (installs_.load() > 0) return quit_question_for(kInstallRunningQuestion);
  return std::nullopt;
}

std::vector<FileFilter> read_filters(const nlohmann::json& options) {
  std::vector<FileFilter> filters;
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) {
    return filters;
  }
  for (const auto& f : options["filters"]) {
    // Entries that are not objects are skipped; filters without a name or extensions are still
    // kept.
    if (!f.is_object()) continue;
    FileFilter filter;
    if (f.contains("name") && f["name"].is_string()) filter.name = f["name"].get<std::string>();
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

FileDialogRequest read_file_dialog(FileDialogMode mode, const nlohmann::json& options) {
  FileDialogRequest request;
  request.mode = mode;
  request.title = text_or_empty(options, "title");
  request.filters = read_filters(options);
  request.default_path = text_or_empty(options, "defaultPath");
  return request;
}

Result<MessagePlan> read_message(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("message") || !args["message"].is_string()) {
    return Error("the message dialog needs a message text");
  }
  MessagePlan plan;
  plan.request.message = args["message"].get<std::string>();
  plan.request.title = text_or_empty(args, "title");
  // The kind is compared case-insensitively; a missing or unknown kind shows as info.
  std::string kind = platform::ascii_lower(text_or_empty(args, "kind"));
  plan.request.kind = kind == "warning" ? MessageKind::warning
                      : kind == "error" ? MessageKind::error
                                        : MessageKind::info;
  plan.request.buttons = read_buttons(args);
  plan.answers = plan.request.buttons;
  return plan;
}

std::string message_answer(const MessagePlan& plan, std::optional<std::size_t> chosen) {
  if (plan.answers.empty()) return {};
  // With no valid choice, such as a closed dialog, the last button answers: "Cancel" for
  // YesNoCancel.
  if (chosen && *chosen < plan.answers.size()) return plan.answers[*chosen];
  return plan.answers.back();
}

std::optional<std::string> pick_from_folder(const std::filesystem::path& dir,
                                            const std::vector<FileFilter>& filters) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  // An unreadable folder or a listing error stops the scan, which can give nullopt.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Sorting makes the pick the same on every run, whatever order the folder lists.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string ext = platform::path_to_text(file.extension());
    // The dot is dropped and the text lowercased: "Clip.MP4" gives "mp4".
    if (!ext.empty()) ext = platform::ascii_lower(ext.substr(1));
    // With no filters any file is accepted; with filters, only their extensions are, compared
    // case-insensitively.
    bool accepted = filters.empty();
    for (const auto& f : filters) {
      for (const auto& e : f.extensions) accepted = accepted || platform::ascii_lower(e) == ext;
    }
    if (accepted) return platform::path_to_text(file);
  }
  return std::nullopt;
}

backend::AppPtr make_app_handle(Engine& engine, backend::AppVersion version) {
  return std::make_shared<ShellAppHandle>(engine, std::move(version));
}

PageCallHandler make_page_call_handler(Engine& engine, backend::AppPtr app,
                                       std::shared_ptr<CommandsInFlight> in_flight) {
  auto gate = std::make_shared<DialogGate>();
  // The engine is captured by reference and must outlive the handler; all calls through this
  // handler share one gate.
  return [&engine, app, gate, in_flight](const std::string& command, const nlohmann::json& args,
                                         PageReply reply) {
    if (command == kDialogOpenCommand || command == kDialogSaveCommand) {
      auto mode = command == kDialogOpenCommand ? FileDialogMode::open : FileDialogMode::save;
      file_dialog(engine, gate, mode, args, std::move(reply));
      return;
    }
    if (command == kDialogMessageCommand) {
      message_dialog(engine, gate, args, std::move(reply));
      return;
    }
    backend::dispatch_command(
        command, args,
        [reply = in_flight->track(command, std::move(reply))](backend::Answer answer) {
          // A failed backend answer passes its text on as the error message.
          if (answer.ok) {
            reply(std::move(answer.text));
          } else {
            reply(Error(std::move(answer.text)));
          }
        },
        app);
  };
}

}  // namespace vt::shell

// Routes the page's named calls: the dialog facility's open, save and message, then the back
// end's commands.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/jobs/app_handle.h"
#include "shell/engine.h"

namespace vt::shell {

// The dialog facility's commands.
inline constexpr std::string_view kDialogOpenCommand = "plugin:dialog|open";
inline constexpr std::string_view kDialogSaveCommand = "plugin:dialog|save";
inline constexpr std::string_view kDialogMessageCommand = "plugin:dialog|message";
// The answer to a dialog asked for while another is open.
inline constexpr std::string_view kDialogBusyError = "a dialog is already open";
// Test hook: when set, dialogs answer at once without showing anything. Open answers the first
// file (by name) of this folder that one of its filters accepts, or null when none does; save
// answers this folder joined with the file name of `defaultPath`, or null when it names none;
// message answers its first button.
inline constexpr const char* kTestDialogDirVariable = "VT_TEST_DIALOG_DIR";

// The filters of the dialog's `options` ({"filters":[{"name":..,"extensions":[..]}]}).
std::vector<FileFilter> read_filters(const nlohmann::json& options);

// A file dialog from the `options` of open or save (`title`, `filters`, `defaultPath`).
FileDialogRequest read_file_dialog(FileDialogMode mode, const nlohmann::json& options);

// A message dialog and the answer of each of its buttons, in order.
struct MessagePlan {
  MessageRequest request;
  std::vector<std::string> answers;
};

// The message command's arguments: `message`, `title`, `kind` ("info", "warning", "error",
// any letter case; else info) and `buttons` ("Ok", "OkCancel", "YesNo", "YesNoCancel", or
// {"OkCustom": l}, {"OkCancelCustom": [l, l]}, {"YesNoCancelCustom": [l, l, l]}; a custom
// button answers its label), or `okButtonLabel` for a single custom button. Fails without a
// message text.
Result<MessagePlan> read_message(const nlohmann::json& args);

// The answer of a message dialog: the chosen button's, or the last button's (Cancel, No or
// the only Ok) when it was closed without a choice.
std::string message_answer(const MessagePlan& plan, std::optional<std::size_t> chosen);

// The first regular file of `dir`, in name order, whose extension (any letter case) one of
// the filters lists; every file when there are no filters.
std::optional<std::string> pick_from_folder(const std::filesystem::path& dir,
                                            const std::vector<FileFilter>& filters);

// The question before the window closes while a long command runs (titled with the product
// name).
inline constexpr std::string_view kVideoRunningQuestion =
    "A video is being made. Stop it and quit?";
inline constexpr std::string_view kInstallRunningQuestion =
    "Components are being installed. Stop it and quit?";
inline constexpr std::string_view kStopAndQuit = "Stop and quit";
inline constexpr std::string_view kKeepWorking = "Keep working";

// The long commands in flight (a video run, a re-render, an installation), known by their kind
// in the back end's command table and counted from their call until their answer; safe from any
// thread.
class CommandsInFlight {
 public:
  // The reply to hand on for `command`: for a long command it counts the command until it
  // has answered (or is dropped unanswered).
  PageReply track(std::string_view command, PageReply reply);
  // Asked before the window closes: none when no long command runs.
  std::optional<CloseQuestion> quit_question() const;

 private:
  std::atomic<int> videos_{0};
  std::atomic<int> installs_{0};
};

// The shell's side of the application handle that commands reach.
backend::AppPtr make_app_handle(Engine& engine, backend::AppVersion version);

// Routes the page's calls; a file dialog without a default path starts in the folder of the
// last file picked.
PageCallHandler make_page_call_handler(Engine& engine, backend::AppPtr app,
                                       std::shared_ptr<CommandsInFlight> in_flight);

}  // namespace vt::shell

// Routes the page's named calls: the dialog facility's open, then the back end's commands.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/jobs/app_handle.h"
#include "shell/engine.h"

namespace vt::shell {

// The dialog facility's open command.
inline constexpr std::string_view kDialogOpenCommand = "plugin:dialog|open";
// Test hook: when set, the open dialog answers at once with the first file (by name) of this
// folder that one of its filters accepts, or null when none does.
inline constexpr const char* kTestDialogDirVariable = "VT_TEST_DIALOG_DIR";

// The filters of the dialog's `options` ({"filters":[{"name":..,"extensions":[..]}]}).
std::vector<FileFilter> read_filters(const nlohmann::json& options);

// The first regular file of `dir`, in name order, whose extension (any letter case) one of
// the filters lists; every file when there are no filters.
std::optional<std::string> pick_from_folder(const std::filesystem::path& dir,
                                            const std::vector<FileFilter>& filters);

// The shell's side of the application handle that commands reach.
backend::AppPtr make_app_handle(Engine& engine, backend::AppVersion version);

PageCallHandler make_page_call_handler(Engine& engine, backend::AppPtr app);

}  // namespace vt::shell

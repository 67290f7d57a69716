#include "shell/page_calls.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

#include "backend/commands/dispatch.h"
#include "pipeline/json/json.h"
#include "platform/platform.h"

namespace vt::shell {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

class ShellAppHandle final : public backend::AppHandle {
 public:
  ShellAppHandle(Engine& engine, backend::AppVersion version)
      : engine_(engine), version_(std::move(version)) {}
  Status emit(std::string_view event, std::string_view payload_json) override {
    engine_.emit(std::string(event), std::string(payload_json));
    return {};
  }
  backend::AppVersion version() const override { return version_; }
  std::optional<std::filesystem::path> documents_dir() const override {
    return platform::documents_dir();
  }

 private:
  Engine& engine_;
  backend::AppVersion version_;
};

void open_dialog(Engine& engine, const nlohmann::json& args, PageReply reply) {
  nlohmann::json options = nlohmann::json::object();
  if (args.is_object() && args.contains("options") && args["options"].is_object()) {
    options = args["options"];
  }
  auto filters = read_filters(options);
  auto answer = [reply](std::optional<std::string> path) {
    reply(path ? json::quote(*path) : std::string("null"));
  };
  if (auto dir = platform::env_var(kTestDialogDirVariable); dir && !dir->empty()) {
    answer(pick_from_folder(*dir, filters));
    return;
  }
  engine.open_file_dialog(std::move(filters), answer);
}

}  // namespace

std::vector<FileFilter> read_filters(const nlohmann::json& options) {
  std::vector<FileFilter> filters;
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) {
    return filters;
  }
  for (const auto& f : options["filters"]) {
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

std::optional<std::string> pick_from_folder(const std::filesystem::path& dir,
                                            const std::vector<FileFilter>& filters) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext = lower(ext.substr(1));
    bool accepted = filters.empty();
    for (const auto& f : filters) {
      for (const auto& e : f.extensions) accepted = accepted || lower(e) == ext;
    }
    if (accepted) return platform::path_to_text(file);
  }
  return std::nullopt;
}

backend::AppPtr make_app_handle(Engine& engine, backend::AppVersion version) {
  return std::make_shared<ShellAppHandle>(engine, std::move(version));
}

PageCallHandler make_page_call_handler(Engine& engine, backend::AppPtr app) {
  return [&engine, app](const std::string& command, const nlohmann::json& args, PageReply reply) {
    if (command == kDialogOpenCommand) {
      open_dialog(engine, args, std::move(reply));
      return;
    }
    backend::dispatch_command(
        command, args,
        [reply](backend::Answer answer) {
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

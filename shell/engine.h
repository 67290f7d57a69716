// The web-view engine the shell runs on: one interface, one implementation per platform
// (WebKitGTK here). Every call into the GUI toolkit or the web engine stays behind it.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"
#include "shell/asset_server_root.h"
#include "shell/embedded.h"

namespace vt::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // key of the embedded files
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the leading full stop
};

// The one answer to a page call, callable once from any thread: success with a JSON text, or
// failure with an error text.
using PageReply = std::function<void(Result<std::string>)>;
// A named call of the page with its JSON argument object; runs on the UI thread.
using PageCallHandler =
    std::function<void(const std::string& command, const nlohmann::json& args, PageReply reply)>;

struct EngineSetup {
  std::string identifier;    // the application's identifier, also its storage folder name
  std::string product_name;  // shown to automation clients
  int version[3] = {0, 0, 0};
  bool automation = false;  // let WebDriver drive the window
  EmbeddedAssets assets;
  AssetRoot asset_root;  // the folder whose files the page may load by URL
};

class Engine {
 public:
  virtual ~Engine() = default;

  virtual void on_page_call(PageCallHandler handler) = 0;
  // Runs the event loop on the calling thread until the last window closes; `when_ready` runs
  // once the loop has started. Returns the loop's exit status.
  virtual int run(std::function<void()> when_ready) = 0;
  // Creates a window showing an embedded page.
  virtual Status open_window(const WindowConfig& config) = 0;
  // Runs `task` on the UI thread; callable from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Delivers an event with a JSON payload to the page's subscribers; callable from any thread.
  virtual void emit(std::string event, std::string payload_json) = 0;
  // The native open dialog for one existing file; answers its path, none when cancelled.
  virtual void open_file_dialog(std::vector<FileFilter> filters,
                                std::function<void(std::optional<std::string>)> done) = 0;
};

// The engine of this platform; fails when no window can be shown (for example no display).
Result<std::unique_ptr<Engine>> create_engine(EngineSetup setup);

}  // namespace vt::shell

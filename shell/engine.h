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
  std::string background;  // "#rrggbb": painted until the page paints, so no blank flash
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the leading full stop
};

enum class FileDialogMode { open, save };

// A native file dialog: one existing file to open, or the name of a file to save.
struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::open;
  std::string title;  // empty: the toolkit's own title
  std::vector<FileFilter> filters;
  std::string default_path;  // the folder, or folder and file name, the dialog starts with
};

enum class MessageKind { info, warning, error };

// A native message dialog with its buttons' labels in order.
struct MessageRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  std::vector<std::string> buttons;
  std::size_t default_button = 0;  // the one Enter chooses
};

// Asked before the window closes at the user's request: it closes only when the button at
// `confirm` is chosen; any other answer, or closing the question, keeps it open.
struct CloseQuestion {
  MessageRequest request;
  std::size_t confirm = 0;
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
  // Asked each time the user closes the window; no question lets it close at once.
  virtual void on_close_request(std::function<std::optional<CloseQuestion>()> ask) = 0;
  // Runs the event loop on the calling thread until the last window closes; `when_ready` runs
  // once the loop has started. Returns the loop's exit status.
  virtual int run(std::function<void()> when_ready) = 0;
  // Creates a window showing an embedded page.
  virtual Status open_window(const WindowConfig& config) = 0;
  // Runs `task` on the UI thread; callable from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Delivers an event with a JSON payload to the page's subscribers; callable from any thread.
  virtual void emit(std::string event, std::string payload_json) = 0;
  // Dialogs are modal to the window and run on the UI thread; `done` runs once, later.
  // A file dialog answers the chosen path, none when cancelled.
  virtual void file_dialog(FileDialogRequest request,
                           std::function<void(std::optional<std::string>)> done) = 0;
  // A message dialog answers the position of the chosen button, none when it was closed
  // without one.
  virtual void message_dialog(MessageRequest request,
                              std::function<void(std::optional<std::size_t>)> done) = 0;
};

// The engine of this platform; fails when no window can be shown (for example no display).
Result<std::unique_ptr<Engine>> create_engine(EngineSetup setup);

}  // namespace vt::shell

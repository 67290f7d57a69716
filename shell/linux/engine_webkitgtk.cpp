// The engine on GTK 3 and WebKitGTK 4.1. The page is served from the scheme vantorel://, page
// calls are POSTed to vantorel://app/.call and answered by the scheme handler (only those of the
// page's own document), events go to the page by script evaluation on the UI thread, and local
// files are served by the loopback endpoint. The window offers no page navigation: the main
// frame stays on the page, and the context menu keeps only editing items. Nothing here makes a
// JavaScriptCore value in this process: WebKit's script-message path does, and destroying its
// short-lived JavaScriptCore VMs crashed this process now and then (SIGSEGV in
// WTF::StringImpl::hashSlowCase under JSC::VM::~VM).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>

#include "shell/asset_scope.h"
#include "shell/bridge_script.h"
#include "shell/engine.h"
#include "shell/linux/app_icon.h"
#include "shell/linux/asset_server.h"
#include "shell/page_guard.h"

namespace vt::shell {
namespace {

// Registered in init for both the page files and the page's calls, and marked there as secure and
// CORS-enabled.
constexpr const char* kScheme = "vantorel";
// Used both in the bridge's fetch URL and in page_, so the calls the page makes and the origin
// checked in on_page_call and on_decide_policy are the same.
constexpr const char* kPageOrigin = "vantorel://app";
// serve_page_file tests this path before any file lookup, so a request for it is always taken as a
// call and never served as an embedded file.
constexpr const char* kCallPath = "/.call";
constexpr const char* kPathSeparator = "/";
// Content type of every call reply, the refused ones (403, 413) included.
constexpr const char* kAnswerType = "application/json; charset=utf-8";

constexpr int kForbidden = 403;
constexpr int kTooLarge = 413;

// The bridge's channel: the call's text POSTed to the page's own scheme, the answer its body.
std::string post_function() {
  return std::string("function (text) { return fetch('") + kPageOrigin + kCallPath +
         "', { method: 'POST', body: text, cache: 'no-store' })"
         ".then(function (r) { return r.text(); }); }";
}

// `data` is the heap std::function made by dispatch; it is only called here, and delete_task frees
// it.
void run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}

gboolean idle_task(gpointer data) {
  // G_SOURCE_REMOVE makes each dispatched task run once; GLib then calls delete_task on the same
  // pointer.
  run_task(data);
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// The window's icon in every size; the caller frees the list with g_list_free_full.
GList* make_icons() {
  // Sizes whose surface cannot be turned into a pixbuf are skipped, so the list may be shorter
  // than kWindowIconSizes or null; open_window then sets no icon.
  GList* icons = nullptr;
  for (int size : kWindowIconSizes) {
    cairo_surface_t* surface = draw_app_icon(size);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size)) {
      icons = g_list_append(icons, pixbuf);
    }
    // The pixbuf is a new copy of the pixels, so the surface is freed at once, each turn.
    cairo_surface_destroy(surface);
  }
  return icons;
}

// The window's own background, seen before the web view's first frame.
void paint_background(GtkWidget* window, const std::string& colour) {
  // The colour goes into the CSS unchecked; when the rule does not parse, no provider is added and
  // the window keeps its theme background.
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: " + colour + "; }";
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The style context keeps its own reference to the provider, so ours is dropped here.
  g_object_unref(css);
}

// Context-menu items kept: editing a field and copying a selection. Navigation (Back, Forward,
// Stop, Reload) and opening or saving links, images and media are dropped.
constexpr WebKitContextMenuAction kKeptMenuActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,  // only there with VT_DEVTOOLS
};

// Separators always pass here; keep_editing_items decides which of them stay. An item with any
// action outside kKeptMenuActions is dropped.
bool kept_in_menu(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return true;
  WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  for (auto kept : kKeptMenuActions) {
    if (action == kept) return true;
  }
  return false;
}

// Drops the items not kept, then separators at either end or next to another.
void keep_editing_items(WebKitContextMenu* menu) {
  // A copy of the item list, because removing items changes the menu's own list while this loop
  // walks it.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  // Starting as true drops a separator at the very top. Example: [Back, sep, Copy, sep, sep,
  // Paste, sep] gives [Copy, sep, Paste]: Back goes, the first sep follows only removed items and
  // goes, the doubled sep goes, and the trailing one goes below.
  bool after_separator = true;  // the menu's top counts as one
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    bool separator = webkit_context_menu_item_is_separator(item);
    if (!kept_in_menu(item) || (separator && after_separator)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    // Only kept items update this, so a separator after a dropped run is judged by the last item
    // that stayed.
    after_separator = separator;
  }
  g_list_free(items);
  // Doubled separators are already gone, so at most one can be left at the end and a single check
  // removes it.
  guint n = webkit_context_menu_get_n_items(menu);
  WebKitContextMenuItem* last =
      n > 0 ? webkit_context_menu_get_item_at_position(menu, n - 1) : nullptr;
  if (last && webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
}

// init must succeed before open_window, which builds the view on context_ and content_;
// create_engine makes sure of that order.
class WebKitGtkEngine final : public Engine {
 public:
  explicit WebKitGtkEngine(EngineSetup setup) : setup_(std::move(setup)) {}

  // The asset server starts before the bridge script is built, since the script carries its
  // url_base with the port and token; any failure returns an error and the engine is dropped.
  Status init() {
    if (!gtk_init_check(nullptr, nullptr)) {
      // The message only reports DISPLAY; gtk_init_check gives no reason for failing.
      const char* display = std::getenv("DISPLAY");
      return Error(display && *display ? std::string("cannot open display ") + display
                                       : std::string("cannot open display: DISPLAY is not set"));
    }
    g_set_prgname(setup_.identifier.c_str());
    g_set_application_name(setup_.product_name.c_str());

    auto server = AssetServer::start(setup_.asset_root);
    if (!server) return std::move(server).take_error();
    assets_ = std::move(*server);

    // Website data and cache live in folders named by the identifier under the user's data and
    // cache directories.
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), setup_.identifier.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), setup_.identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context has taken the manager, so this reference is released.
    g_object_unref(data);

    // `this` is handed to WebKit with no destroy notify, so the engine must outlive the context.
    webkit_web_context_register_uri_scheme(context_, kScheme, &WebKitGtkEngine::serve_page_file,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (setup_.automation) {
      // Only with automation set may a WebDriver session drive the view; on_automation_started
      // then hands it the single view.
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started",
                       G_CALLBACK(&WebKitGtkEngine::on_automation_started), this);
    }

    // The bridge is injected into the top frame only, at document start, so it exists before any
    // page script runs; frames get no bridge.
    content_ = webkit_user_content_manager_new();
    std::string bridge = page_bridge_script(post_function(), assets_->url_base(), kPathSeparator);
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    return {};
  }

  // A call arriving while no handler is set is answered "no command handler".
  void on_page_call(PageCallHandler handler) override { handler_ = std::move(handler); }
  void on_close_request(std::function<std::optional<CloseQuestion>()> ask) override {
    ask_close_ = std::move(ask);
  }

  // The ready task is queued before the loop starts, so it runs on the UI thread on the loop's
  // first idle turn; run returns once gtk_main_quit is called.
  int run(std::function<void()> when_ready) override {
    dispatch(std::move(when_ready));
    gtk_main();
    return 0;
  }

  Status open_window(const WindowConfig& config) override {
    // The context, content manager and automation flag are given at construction, so the view
    // shares the asset scheme and the bridge script set up in init.
    GObject* object = static_cast<GObject*>(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
        "is-controlled-by-automation", setup_.automation ? TRUE : FALSE, nullptr));
    if (!object || !WEBKIT_IS_WEB_VIEW(object)) return Error("the web view cannot be created");
    view_ = WEBKIT_WEB_VIEW(object);
    // Set before the load and before any call can arrive: on_page_call and on_decide_policy
    // compare against it.
    page_ = PageAddress{kPageOrigin, config.page, kCallPath};
    GdkRGBA background{};
    // An empty or unparsable colour leaves the view's default background; paint_background still
    // gets the raw string.
    if (!config.background.empty() && gdk_rgba_parse(&background, config.background.c_str())) {
      webkit_web_view_set_background_color(view_, &background);
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Any value of VT_DEVTOOLS, even an empty one, turns the inspector on.
    webkit_settings_set_enable_developer_extras(settings, std::getenv("VT_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, setup_.automation);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitGtkEngine::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitGtkEngine::on_load_changed), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&WebKitGtkEngine::on_context_menu), this);
    // window.close() from the page, or a WebDriver client closing the window.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                       auto* self = static_cast<WebKitGtkEngine*>(d);
                       // Destroying the window fires its "destroy" handler, which ends the main
                       // loop.
                       if (self->window_) gtk_widget_destroy(self->window_);
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(&WebKitGtkEngine::on_web_process_terminated), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // Only the minimum size is hinted; the maximum is left free.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable ? TRUE : FALSE);
    if (GList* icons = make_icons()) {
      gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
      g_list_free_full(icons, g_object_unref);
    }
    gtk_widget_set_name(window_, config.label.c_str());
    if (!config.background.empty()) paint_background(window_, config.background);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // on_delete may keep the window open to ask first; returning FALSE from it lets GTK destroy
    // the window.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&WebKitGtkEngine::on_delete), this);
    // Any destruction of the window, by the user or by the page, ends gtk_main and so run.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                     nullptr);

    // The window's frame first, painted in the page's background while the page loads.
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    // The load starts after the window is shown, so the painted background shows while the page
    // loads.
    webkit_web_view_load_uri(view_, page_.page_uri().c_str());
    return {};
  }

  // g_idle_add_full may be called from any thread; the task runs on the default main context,
  // which gtk_main runs on the UI thread.
  void dispatch(std::function<void()> task) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, idle_task, new std::function<void()>(std::move(task)),
                    delete_task);
  }

  void emit(std::string event, std::string payload_json) override {
    // The script is built on the caller's thread; view_ is read only on the UI thread, where an
    // event sent before open_window is dropped.
    std::string script = event_delivery_script(event, payload_json);
    dispatch([this, script = std::move(script)] {
      if (!view_) return;
      // No callback is given: the script's result and errors are ignored.
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }

  // The chooser is modal over the window when there is one; `done` is called exactly once, from
  // on_file_response, which also frees the dialog.
  void file_dialog(FileDialogRequest request,
                   std::function<void(std::optional<std::string>)> done) override {
    bool save = request.mode == FileDialogMode::save;
    std::string title = request.title;
    if (title.empty()) title = save ? "Save File" : "Open File";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // GTK asks before an existing file is replaced.
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : request.filters) gtk_file_chooser_add_filter(chooser, make_filter(f));
    start_in(chooser, save, request.default_path);
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(&WebKitGtkEngine::on_file_response), callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void message_dialog(MessageRequest request,
                      std::function<void(std::optional<std::size_t>)> done) override {
    // Any kind other than error or warning shows as information.
    GtkMessageType type = request.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                          : request.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                                 : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(
        window_ ? GTK_WINDOW(window_) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.empty() ? setup_.product_name.c_str()
                                                                   : request.title.c_str());
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
      // Each button's response id is its index, so a non-negative response maps straight back to
      // request.buttons.
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));
    }
    // A default_button past the end sets no default.
    if (request.default_button < request.buttons.size()) {
      gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                      static_cast<gint>(request.default_button));
    }
    auto* callback = new std::function<void(std::optional<std::size_t>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(&WebKitGtkEngine::on_message_response),
                     callback);
    gtk_widget_show_all(dialog);
  }

 private:
  // Example: the extension "mp4" becomes the pattern "*.[mM][pP]4", which matches both "clip.MP4"
  // and "clip.mp4".
  static GtkFileFilter* make_filter(const FileFilter& f) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Patterns are matched case-sensitively: accept the extension in any letter case.
      std::string pattern = "*.";
      for (char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    return filter;
  }

  // The folder and, for saving, the file name the dialog starts with.
  static void start_in(GtkFileChooser* chooser, bool save, const std::string& default_path) {
    // An existing folder is only opened. Otherwise an absolute path opens its folder; saving
    // proposes its last part as the name, even for a relative path such as "report.txt"; opening
    // selects the file only when the path is absolute.
    if (default_path.empty()) return;
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
      return;
    }
    gchar* folder = g_path_get_dirname(default_path.c_str());
    gchar* name = g_path_get_basename(default_path.c_str());
    if (g_path_is_absolute(default_path.c_str())) {
      gtk_file_chooser_set_current_folder(chooser, folder);
    }
    if (save) {
      gtk_file_chooser_set_current_name(chooser, name);
    } else if (g_path_is_absolute(default_path.c_str())) {
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
    g_free(folder);
    g_free(name);
  }

  static void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Only an accepted dialog yields a path; cancelling or closing gives nullopt. The callback is
    // freed after its single call, and the unref releases the dialog made in file_dialog.
    auto* done = static_cast<std::function<void(std::optional<std::string>)>*>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        path = name;
        g_free(name);
      }
    }
    (*done)(path);
    delete done;
    g_object_unref(dialog);
  }

  static void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* done = static_cast<std::function<void(std::optional<std::size_t>)>*>(data);
    std::optional<std::size_t> chosen;
    // The buttons use ids 0 and up, so GTK's negative ids, such as closing the dialog, give
    // nullopt.
    if (response >= 0) chosen = static_cast<std::size_t>(response);
    (*done)(chosen);
    delete done;
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }

  static void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebKitGtkEngine*>(data);
    // The call path is tested on the raw path; an empty path or "/" then stands for the index
    // entry.
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == kCallPath) return on_page_call(self, request);
    if (path.empty() || path == "/") path = std::string(kIndexKey);
    auto content = embedded_content(self->setup_.assets, path);
    // Both a failed lookup and a null entry are answered with a not-found error.
    if (!content || !*content) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    std::string type(media_type_for(path));
    // Example: "text/html" is sent as "text/html; charset=utf-8"; other types go unchanged.
    if (type.starts_with("text/")) type += "; charset=utf-8";
    respond(request, **content, type);
  }

  static void respond(WebKitURISchemeRequest* request, const std::string& body,
                      const std::string& type, int status = 200) {
    // g_bytes_new copies the body, so the caller's string need not outlive the response.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request keeps what it needs once finished, so the local references are dropped here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static std::optional<std::string> header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    // Gives nullopt when the request has no header set or lacks the header.
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!value) return std::nullopt;
    return std::string(value);
  }

  // The body of a POST, up to the bound (WebKit hands it over in memory); failed for other
  // requests.
  static CallBody call_body(WebKitURISchemeRequest* request) {
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    // Any method other than POST returns the default CallBody, which on_page_call does not count
    // as complete; a POST with no body is complete empty text.
    if (!method || g_strcmp0(method, "POST") != 0) return {};
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return {BodyState::complete, {}};
    // The read is blocking on the UI thread, and read_bounded decides when the bound is passed.
    CallBody read = read_bounded([body](char* buffer, std::size_t size) -> long {
      return static_cast<long>(g_input_stream_read(body, buffer, size, nullptr, nullptr));
    });
    // The body stream returned by WebKit is ours to release.
    g_object_unref(body);
    return read;
  }

  static void on_page_call(WebKitGtkEngine* self, WebKitURISchemeRequest* request) {
    CallRequest source;
    source.uri = webkit_uri_scheme_request_get_uri(request);
    source.origin = header(request, "Origin");
    source.referer = header(request, "Referer");
    // A call is counted as the page's only when it comes from this window's own view.
    source.from_own_view =
        self->view_ && webkit_uri_scheme_request_get_web_view(request) == self->view_;
    // The source is checked before the body is read, so a foreign call is refused with 403 without
    // reading it.
    if (!is_own_page_call(source, self->page_)) {
      respond(request, reply_text(false, kForeignCallError), kAnswerType, kForbidden);
      return;
    }
    CallBody body = call_body(request);
    if (body.state == BodyState::too_large) {
      respond(request, reply_text(false, kCallTooLargeError), kAnswerType, kTooLarge);
      return;
    }
    // From here on, every path answers through `answer`, which replies once.
    auto answer = make_reply(self, request);
    if (body.state != BodyState::complete) {
      answer(Error("the page's call is not a text"));
      return;
    }
    // Parsed with exceptions off: malformed JSON gives a discarded value, which is not an object
    // and is refused below.
    nlohmann::json call = nlohmann::json::parse(body.text, nullptr, false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      answer(Error("malformed call from the page"));
      return;
    }
    // A call without "args" gets an empty object.
    nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
    if (!self->handler_) {
      answer(Error("no command handler"));
      return;
    }
    // The handler may answer later and from any thread; make_reply moves the reply to the UI
    // thread.
    self->handler_(call["cmd"].get<std::string>(), args, std::move(answer));
  }

  // The page's reply, answered once on the UI thread whichever thread calls it.
  static PageReply make_reply(WebKitGtkEngine* self, WebKitURISchemeRequest* request) {
    // Shared by every copy of the reply and by the dispatched task, so the request stays
    // referenced until the last of them is gone.
    struct Pending {
      WebKitURISchemeRequest* request;
      std::once_flag once;
      // The last owner may be a job's thread; WebKit's request is released on the UI thread.
      ~Pending() {
        GSourceFunc release = [](gpointer data) -> gboolean {
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        };
        // On the UI thread the request is released at once; from another thread the release is
        // queued as an idle task on the default context.
        if (g_main_context_is_owner(g_main_context_default())) {
          release(request);
        } else {
          g_idle_add(release, request);
        }
      }
    };
    auto pending = std::make_shared<Pending>();
    pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    // `self` is held as a raw pointer, so the engine must outlive every reply the handler keeps.
    return [self, pending](Result<std::string> answer) {
      // call_once makes later calls of the same reply do nothing, so the request is finished at
      // most once.
      std::call_once(pending->once, [&] {
        std::string text =
            answer ? reply_text(true, *answer) : reply_text(false, answer.error().text());
        self->dispatch(
            [pending, text = std::move(text)] { respond(pending->request, text, kAnswerType); });
      });
    };
  }

  // Only the embedded page is shown in the window; other navigations are refused. WebKit does
  // not tell a frame's navigation from the main frame's here: frames are held to the same rule.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebKitGtkEngine*>(data);
    // Decisions other than navigation and new windows, such as responses, get WebKit's default
    // handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(req);
    std::string_view target = uri ? uri : "";
    // A navigation passes only when may_navigate_to allows it for page_; a request for a new
    // window is always ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        may_navigate_to(target, self->page_)) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    // TRUE stops WebKit's default handler after the decision was ignored.
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    keep_editing_items(menu);
    // TRUE marks the event handled, so an empty menu is not shown.
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
  }

  // The user closes the window: while a long command runs, the shell's question comes first.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebKitGtkEngine*>(data);
    // While the question is on screen, further close requests are swallowed, so only one dialog is
    // open at a time.
    if (self->asking_to_close_) return TRUE;
    std::optional<CloseQuestion> question = self->ask_close_ ? self->ask_close_() : std::nullopt;
    // No question means the window closes at once, and its destroy handler ends the loop.
    if (!question) return FALSE;
    self->asking_to_close_ = true;
    std::size_t confirm = question->confirm;
    self->message_dialog(std::move(question->request),
                         [self, confirm](std::optional<std::size_t> chosen) {
                           self->asking_to_close_ = false;
                           // The loop ends and the process with it, the running command too.
                           if (chosen && *chosen == confirm) gtk_main_quit();
                         });
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Set on the first finished load and never cleared.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<WebKitGtkEngine*>(data)->loaded_ = true;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* self = static_cast<WebKitGtkEngine*>(data);
    // Before the first load has finished, the process ends with status 101; after it, the window
    // is kept.
    if (self->loaded_) return;  // the shell's defaults: the window stays
    std::cerr << "failed to set up the application: the web view's process ended ("
              << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated") << ")"
              << std::endl;
    // _Exit skips the normal flushing of C streams, so they are flushed here first.
    std::fflush(nullptr);
    std::_Exit(101);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<WebKitGtkEngine*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->setup_.product_name.c_str());
    // The first three parts of setup_.version are reported to the automation session.
    webkit_application_info_set_version(info, static_cast<guint64>(self->setup_.version[0]),
                                        static_cast<guint64>(self->setup_.version[1]),
                                        static_cast<guint64>(self->setup_.version[2]));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                       // Every session drives the single existing view; before open_window this is
                       // null.
                       return static_cast<WebKitGtkEngine*>(d)->view_;
                     }),
                     self);
  }

  EngineSetup setup_;
  std::unique_ptr<AssetServer> assets_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  PageCallHandler handler_;
  std::function<std::optional<CloseQuestion>()> ask_close_;
  // True while the close question is on screen.
  bool asking_to_close_ = false;
  PageAddress page_;
  bool loaded_ = false;
};

}  // namespace

Result<std::unique_ptr<Engine>> create_engine(EngineSetup setup) {
  auto engine = std::make_unique<WebKitGtkEngine>(std::move(setup));
  // When init fails, the half-built engine is destroyed here and only the error is returned.
  if (auto ok = engine->init(); !ok) return std::move(ok).take_error();
  return std::unique_ptr<Engine>(std::move(engine));
}

}  // namespace vt::shell

/*
 * Builds the JavaScript that links the page to the shell. page_bridge_script fills the template's
 * placeholders: the post function goes in as code, the asset base and separator as quoted strings.
 * The page's invoke sends JSON text through post and reads an answer shaped like reply_text's.
 * event_delivery_script writes a call of the bridge's _emit, which runs every handler that listen
 * registered for that event.
 */
#include "shell/bridge_script.h"

#include "pipeline/json/json.h"

namespace vt::shell {
namespace {

// The early return keeps the bridge from installing twice. The object is frozen and
// non-configurable, so page code cannot replace it. A handler's exception is rethrown later
// through setTimeout, so the other handlers still run.
constexpr std::string_view kTemplate = R"JS((function () {
  if (window.__VT__) return;
  var post = @POST@;
  var assetBase = @ASSET_BASE@;
  var listeners = new Map();
  var nextId = 1;
  function errorText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }
  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return Promise.resolve()
      .then(function () { return post(text); })
      .then(function (answer) {
        var r = JSON.parse(answer);
        if (r.ok) return r.value;
        throw r.error;
      }, function (e) { throw errorText(e); });
  }
  function listen(event, handler) {
    var id = nextId++;
    var m = listeners.get(event);
    if (!m) { m = new Map(); listeners.set(event, m); }
    m.set(id, handler);
    return Promise.resolve(function unlisten() {
      var current = listeners.get(event);
      if (current) current.delete(id);
    });
  }
  function emit(event, payload) {
    var m = listeners.get(event);
    if (!m) return;
    Array.from(m.values()).forEach(function (h) {
      try { h(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  Object.defineProperty(window, "__VT__", {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      convertFileSrc: function (path) { return assetBase + encodeURIComponent(path); },
      sep: @SEP@,
      _emit: emit
    }),
    writable: false,
    configurable: false
  });
})();)JS";

// Only the first occurrence is replaced; each placeholder appears once in kTemplate.
void replace(std::string& text, std::string_view key, std::string_view value) {
  auto at = text.find(key);
  if (at != std::string::npos) text.replace(at, key.size(), value);
}

// A JSON string literal is a JavaScript string literal.
std::string js_string(std::string_view s) {
  return json::quote(s);
}

}  // namespace

std::string page_bridge_script(std::string_view post, std::string_view asset_base,
                               std::string_view separator) {
  std::string script(kTemplate);
  // post is inserted unchanged because it is an expression; the other two values are quoted first.
  replace(script, "@POST@", post);
  replace(script, "@ASSET_BASE@", js_string(asset_base));
  replace(script, "@SEP@", js_string(separator));
  return script;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
  // The guard makes the statement do nothing when the bridge is absent. payload_json is inserted
  // unchanged, so it must already be valid JSON text.
  return "window.__VT__ && window.__VT__._emit(" + js_string(event) + ", " +
         std::string(payload_json) + ");";
}

std::string reply_text(bool ok, std::string_view value_or_error) {
  // The value is inserted raw and must be JSON text; the error is quoted as a string, which the
  // page's invoke throws.
  if (ok) return "{\"ok\":true,\"value\":" + std::string(value_or_error) + "}";
  return "{\"ok\":false,\"error\":" + js_string(value_or_error) + "}";
}

}  // namespace vt::shell

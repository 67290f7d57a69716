#pragma once

#include <string>
#include <string_view>

namespace vt::shell {

// The page-side bridge installed as window.__VT__ before the page's own script:
// invoke(command, args) -> Promise of the JSON answer (rejected with the error text),
// listen(event, handler) -> Promise of the function that removes the subscription,
// convertFileSrc(path) -> asset URL, sep (the platform's path separator).
// `post` is a JavaScript expression of a function that sends one text to the shell and returns
// a Promise of its answer text.
std::string page_bridge_script(std::string_view post, std::string_view asset_base,
                               std::string_view separator);

// The JavaScript statement that delivers an event to the page's subscribers.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

// The answer text the page's bridge reads: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_text(bool ok, std::string_view value_or_error);

}  // namespace vt::shell

// Loopback HTTP endpoint for asset URLs. WebKitGTK's media player cannot play a <video> from a
// custom URI scheme, so local files reach the page over http://127.0.0.1:<port>/<token>/<path>.
// Every request must carry the per-process token and the exact Host; the path (one
// percent-encoded component) must pass the asset scope check; Range requests are honoured.
// One thread reads the request heads of all connections at once, each within a deadline, and
// watches the answers whose readers stopped taking bytes; a small pool of threads opens the
// files and sends what each socket takes without waiting, so a stalled reader holds no thread.
// Connections beyond the bounds are refused.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/core/error.h"
#include "shell/asset_server_root.h"

namespace vt::shell {

using ScopeRoot = AssetRoot;

struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

// Parses the request line and headers (up to the blank line); none when malformed.
std::optional<HttpRequest> parse_request_head(std::string_view head);

struct AssetServerLimits {
  // Threads that open and send files.
  std::size_t workers = 8;
  // Complete requests waiting for a worker; one more is answered 503 and closed.
  std::size_t waiting = 64;
  // Answers waiting or under way, stalled ones included (each holds its socket and its file).
  // One more closes the answer stalled the longest, or is answered 503 when none is stalled.
  // At most an eighth of the process's descriptor limit.
  std::size_t answers = 256;
  // Connections still sending their head; one more closes the oldest of them (503). At most a
  // quarter of the process's descriptor limit.
  std::size_t heads = 512;
  // For the whole head, counted from the connection's acceptance; then 400 and closed.
  std::chrono::milliseconds head_deadline{10'000};
};

class AssetServer {
 public:
  // Binds 127.0.0.1 on a free port and starts its threads.
  static Result<std::unique_ptr<AssetServer>> start(ScopeRoot root, AssetServerLimits limits = {});
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>/<token>/"; an asset URL is this plus the encoded path.
  std::string url_base() const;
  std::string url_for(std::string_view path) const;

  struct State;

 private:
  explicit AssetServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_token();

}  // namespace vt::shell

// Loopback HTTP endpoint for asset URLs. WebKitGTK's media player cannot play a <video> from a
// custom URI scheme, so local files reach the page over http://127.0.0.1:<port>/<token>/<path>.
// Every request must carry the per-process token and the exact Host; the path (one
// percent-encoded component) must pass the asset scope check; Range requests are honoured.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

class AssetServer {
 public:
  // Binds 127.0.0.1 on a free port and starts serving on a thread of its own.
  static Result<std::unique_ptr<AssetServer>> start(ScopeRoot root);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:<port>/<token>/"; an asset URL is this plus the encoded path.
  std::string url_base() const;
  std::string url_for(std::string_view path) const;

  struct Shared;

 private:
  AssetServer() = default;
  void accept_loop();

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
  std::shared_ptr<const Shared> shared_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_token();

}  // namespace vt::shell

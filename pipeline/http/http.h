// A blocking HTTP client over libcurl: one request, the answer's body handed to a sink as it
// arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/core/error.h"

namespace vt::http {

// The answer so far, as a body sink sees it.
class Arrival {
 public:
  explicit Arrival(void* handle) : handle_(handle) {}
  // The status code of the answer whose body is arriving.
  long status() const;
  // The length the answer declares, or -1 when it declares none.
  int64_t declared_length() const;

 private:
  void* handle_;
};

// Takes one piece of the body; false ends the transfer.
using BodySink = std::function<bool(const Arrival& arrival, std::string_view piece)>;

struct Request {
  std::string url;
  // Header lines ("Name: value"); see header_line.
  std::vector<std::string> headers;
  // Sent as a POST body when set; a GET otherwise.
  std::optional<std::string_view> post_body;
  std::chrono::milliseconds timeout{0};
  // Redirects followed, at most this many; 0 follows none.
  long max_redirects = 0;
  // The protocols the transfer may use ("http,https"); empty allows curl's own set.
  std::string protocols;
  // Size of each read of the body; 0 leaves curl's own.
  size_t read_size = 0;
  // An answer that declares or sends more body bytes than this ends with `too_large`; 0 sets
  // no limit.
  uint64_t max_body = 0;
};

enum class Ending {
  done,        // the whole answer arrived
  no_client,   // the client could not be created
  no_headers,  // the header list could not be built
  too_large,   // the body is over max_body
  stopped,     // the sink ended the transfer
  failed,      // the transfer failed: see `failure`
};

struct Outcome {
  Ending ending = Ending::done;
  // The last answer's status code; 0 when no status line arrived.
  long status = 0;
  // curl's text for a failed transfer.
  std::string failure;
};

Outcome perform(const Request& request, const BodySink& sink);

// A header line; curl needs "Name;" to send a header whose value is empty.
std::string header_line(std::string_view name, std::string_view value);
// False when the value holds a byte 0-8, 10-31 or 127.
bool valid_header_value(std::string_view value);
// An absolute http or https address; else "builder error: …".
Status check_address(const std::string& url);
// The address as error texts show it: without user name, password, query and fragment.
std::string address_for_errors(std::string_view url);
// "404 Not Found"; "<unknown status code>" in place of a phrase a code does not have.
std::string status_text(long code);

}  // namespace vt::http

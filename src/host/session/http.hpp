#pragma once

// The few HTTP exchanges the OpenCode session needs, over libcurl: plain
// requests with a time-out, and one long-lived streamed GET that a stop token
// ends at once.

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::host::session::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request that got no HTTP answer (refused connection, time-out, bad URL);
// `what()` is the client's error text.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Response {
  long status = 0;
  std::string body;
};

// Sends one request; `body` (when given) goes as "application/json".
// Throws TransportError.
Response request(const std::string& method, const std::string& url, const Headers& headers,
                 const std::optional<std::string>& body, std::chrono::milliseconds timeout);

// "404 Not Found"; "<unknown status code>" in place of an unknown reason.
std::string status_text(long status);
bool is_success(long status);

// The end of a streamed GET.
struct StreamEnd {
  enum class Kind { Ended, ConnectFailed, BadStatus, Stopped } kind = Kind::Ended;
  long status = 0;
  std::string error;  // the client's text for ConnectFailed
};

// GETs `url` and hands every piece of a successful body to `on_chunk`, which
// returns false to stop reading. Ends when the body ends, fails, `on_chunk`
// refuses or `stop` is requested.
StreamEnd stream_get(const std::string& url, const Headers& headers,
                     const std::function<bool(std::string_view)>& on_chunk, std::stop_token stop);

}  // namespace tolvar::host::session::http

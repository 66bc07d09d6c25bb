#pragma once

// The OpenCode server's event stream: server-sent event framing (robust to
// chunks split anywhere, even inside a character) and the mapping of one
// event's data to the session events of one session id.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/session/session.hpp"

namespace tolvar::host::session::opencode {

// Collects body bytes and hands out the data of each complete event.
class SseFramer {
 public:
  // Appends one chunk; returns the joined data of every event it completed.
  std::vector<std::string> push(std::string_view chunk);

 private:
  void take_line(std::string line, std::vector<std::string>& out);
  std::string buffer_;
  std::vector<std::string> data_lines_;
};

// What one stream remembers across events.
struct EventMapState {
  std::optional<std::string> last_model;
  std::unordered_map<std::string, std::size_t> text_seen;
  std::unordered_set<std::string> tools_started;
  // Messages the server reported with role "user": their parts echo the
  // prompt and are not the base's answer.
  std::unordered_set<std::string> user_messages;
};

std::vector<SessionEvent> map_opencode_event(std::string_view data, const std::string& session_id,
                                             EventMapState& state);
std::vector<SessionEvent> map_tool_part(const nlohmann::json& part, EventMapState& state);

}  // namespace tolvar::host::session::opencode

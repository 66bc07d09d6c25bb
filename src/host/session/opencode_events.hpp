#pragma once

// The OpenCode server's event stream: server-sent event framing (robust to
// chunks split anywhere, even inside a character) and the mapping of one
// event's data to the session events of one session id.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/session/session.hpp"

namespace tolvar::host::session::opencode {

// The most bytes one event may hold while it is assembled (its open line and
// its data lines): a part's whole text or a tool's output, far below this.
inline constexpr std::size_t kMaxEventBytes = 16u << 20;

// Collects body bytes and hands out the data of each complete event. Every
// byte is looked at once, however the chunks split the lines; an event that
// grows past the cap is dropped with a logged warning, and framing goes on
// after the empty line that ends it.
class SseFramer {
 public:
  explicit SseFramer(std::size_t max_event = kMaxEventBytes) : max_event_(max_event) {}

  // Appends one chunk; returns the joined data of every event it completed.
  std::vector<std::string> push(std::string_view chunk);

  // Events dropped for passing the cap so far.
  std::size_t dropped_events() const noexcept { return dropped_; }
  // The most bytes ever held for the event being assembled.
  std::size_t peak_bytes() const noexcept { return peak_; }

 private:
  void add_to_line(std::string_view piece);
  void end_line(std::vector<std::string>& out);
  void take_line(std::string line, std::vector<std::string>& out);
  void drop_event();

  std::size_t max_event_;
  std::vector<char> line_;               // the open line, not yet closed by a line feed
  std::vector<std::string> data_lines_;  // the data of the event being assembled
  std::size_t data_bytes_ = 0;
  bool dropping_ = false;       // skipping the rest of an event that passed the cap
  bool line_has_text_ = false;  // while dropping: the open line holds more than "\r"
  std::size_t dropped_ = 0;
  std::size_t peak_ = 0;
};

// The inputs of the tool calls under way, by call id, so a permission request
// (which names its call) can carry what the call would do. Bounded: the
// oldest are forgotten first.
class ToolCallInputs {
 public:
  static constexpr std::size_t kMaxCalls = 64;
  void remember(const std::string& call_id, const nlohmann::json& input);
  void forget(const std::string& call_id);
  const nlohmann::json* find(const std::string& call_id) const;

 private:
  std::deque<std::pair<std::string, nlohmann::json>> calls_;
};

// What one stream remembers across events.
struct EventMapState {
  ToolCallInputs tool_inputs;
  std::optional<std::string> last_model;
  // Bytes of each text part delivered so far, by part id (also the parts
  // known to be text parts).
  std::unordered_map<std::string, std::size_t> text_seen;
  std::unordered_set<std::string> tools_started;
  // Messages the server reported with role "user": their parts echo the
  // prompt and are not the base's answer.
  std::unordered_set<std::string> user_messages;
};

std::vector<SessionEvent> map_opencode_event(std::string_view data, const std::string& session_id,
                                             EventMapState& state);
std::vector<SessionEvent> map_tool_part(const nlohmann::json& part, EventMapState& state);

// The input of a "permission.asked" request: the input of the call it names
// when that call was seen, else what its metadata and patterns tell (the
// file written and the text its diff adds, or the commands); each further
// pattern of a write is listed under "changes". Null when nothing is known.
nlohmann::json permission_input(const nlohmann::json& properties, const EventMapState& state);

}  // namespace tolvar::host::session::opencode

#pragma once

// How the Codex app server's notifications and requests become session
// events: items, output deltas, token counts, turn outcomes and approvals.
// Progress events are offered without waiting (dropped when the queue is full).

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/session/event_queue.hpp"
#include "host/session/session.hpp"

namespace tolvar::host::session::codex {

std::optional<TurnTokens> token_usage_of(const nlohmann::json& params);

void emit_item_started(const nlohmann::json& params, const EventSender& events);
void emit_item_completed(const nlohmann::json& params, bool verbose, const EventSender& events);
void emit_output_delta(const nlohmann::json& params, const EventSender& events);
void agent_message_delta(const nlohmann::json& params, const EventSender& events);

// File text from a unified diff, or the text itself when it is not a diff.
std::string content_from_diff(const std::string& diff);

// "add", "update" or "delete" of one change: the app server sends the kind as
// an object ({"type":"add"}); a plain string is read too.
std::string change_kind(const nlohmann::json& change);

// The paths of a "fileChange" item, joined with ", ".
std::string change_paths(const nlohmann::json& item);

// The file changes and commands the app server announced and has not
// completed yet, by item id: its approval requests may name the item alone.
// Bounded: the oldest are forgotten first.
class AnnouncedFileChanges {
 public:
  static constexpr std::size_t kMaxItems = 64;
  // Remembers a "fileChange" or "commandExecution" item (others are ignored).
  void announce(const nlohmann::json& item);
  void complete(const nlohmann::json& item);
  // A file change's paths joined with ", ", or a command's text.
  std::optional<std::string> paths_of(const std::string& item_id) const;
  // What the item would do, as an approval request's input carries it.
  std::optional<nlohmann::json> input_of(const std::string& item_id) const;

 private:
  struct Entry {
    std::string id;
    std::string subject;
    nlohmann::json input;
  };
  std::deque<Entry> items_;
};

struct ApprovalSubject {
  std::string tool;
  std::string summary;
  nlohmann::json input;  // as `event::ApprovalRequest::input`
};
// The tool, one-line summary and input of a server request; a request that
// names only its item takes what was `announced` for that item. A file
// change's input lists every file it writes (a move's destination too) under
// "changes", each with the text it leaves there.
ApprovalSubject approval_subject(const std::string& method, const nlohmann::json& params,
                                 const AnnouncedFileChanges& announced = {});

// params.turn.id when it is a string.
std::optional<std::string> turn_id_of(const nlohmann::json& params);
TurnOutcome turn_outcome(const std::string& status, const nlohmann::json& params);

// A JSON string's contents, else the value's compact JSON text.
std::string value_text(const nlohmann::json& value);

}  // namespace tolvar::host::session::codex

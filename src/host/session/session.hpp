#pragma once

// One long-lived, stateful conversation with a base CLI. A run opens one
// session and drives every turn through it; reviewers work on read-only forks.
// Every operation blocks its caller's thread; waits for events take a
// deadline so a caller can tell a silent base from a dead one (`exit_status`).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/deadline.hpp"
#include "runtime/errors.hpp"

namespace tolvar::host::session {

using runtime::SessionError;

// Token counts of one turn, each saturated at 2^32 - 1.
struct TurnTokens {
  TurnTokens() = default;
  TurnTokens(std::uint32_t input, std::uint32_t output, std::optional<std::uint64_t> window = std::nullopt)
      : input_tokens(input), output_tokens(output), context_window(window) {}

  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  // The model's context window when the base reports it with the usage.
  std::optional<std::uint64_t> context_window;
  bool operator==(const TurnTokens&) const = default;
};

// How a turn ended. `LimitReached`: the base stopped at one of its own limits.
struct TurnOutcome {
  enum class Kind { Completed, LimitReached, Interrupted, Failed };
  Kind kind = Kind::Completed;
  std::string failure;  // the failure text of `Failed`

  static TurnOutcome completed() { return {Kind::Completed, {}}; }
  static TurnOutcome limit_reached() { return {Kind::LimitReached, {}}; }
  static TurnOutcome interrupted() { return {Kind::Interrupted, {}}; }
  static TurnOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  bool operator==(const TurnOutcome&) const = default;
};

namespace event {
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Thinking {
  std::string text;
  bool operator==(const Thinking&) const = default;
};
struct Model {
  std::string model;
  bool operator==(const Model&) const = default;
};
struct ToolUse {
  std::string name;
  nlohmann::json input;  // null when the base gave none
  bool operator==(const ToolUse&) const = default;
};
struct ToolResult {
  std::string output;  // already shortened for display
  bool ok = true;
  bool operator==(const ToolResult&) const = default;
};
struct ApprovalRequest {
  std::string request_id;  // passed back to `respond_approval`
  std::string tool;
  std::string summary;
  // What the call would do, in the keys a ToolUse input uses ("file_path",
  // "content", "new_string", "command", ...); a request that covers several
  // files lists them under "changes", each an object of those keys. Null
  // when the base said no more than the summary.
  nlohmann::json input = nullptr;
  bool operator==(const ApprovalRequest&) const = default;
};
// The base's own word that it is trying again (a connection to its model
// lost, an API call it repeats): nothing from the model, and the turn goes on.
struct Notice {
  std::string text;
  bool operator==(const Notice&) const = default;
};
struct TurnDone {
  TurnOutcome outcome;
  std::optional<TurnTokens> usage;
  bool operator==(const TurnDone&) const = default;
};
}  // namespace event

using SessionEvent = std::variant<event::Text, event::Thinking, event::Model, event::ToolUse, event::ToolResult,
                                  event::ApprovalRequest, event::Notice, event::TurnDone>;

inline constexpr const char* kForkUnsupportedText = "this base session does not support read-only forks";

class BaseSession {
 public:
  virtual ~BaseSession() = default;
  BaseSession() = default;
  BaseSession(const BaseSession&) = delete;
  BaseSession& operator=(const BaseSession&) = delete;

  // A read-only fork: its own queue and its own process or server-side
  // session. Throws SessionError. By default: ForkUnsupported.
  virtual std::unique_ptr<BaseSession> fork();
  // A read-only fork that carries none of this session's conversation: only
  // what its own turns send (a question that states all it needs, such as a
  // clean-room review). By default the same as `fork()`, for bases whose
  // forks start empty anyway.
  virtual std::unique_ptr<BaseSession> fresh_fork() { return fork(); }
  // Whether `fork()` may be called from several threads at once (each call
  // its own process or server-side session). By default not: forks are then
  // made one after the other.
  virtual bool forks_concurrently() const { return false; }
  // Hands one user turn to the base; its progress arrives as events. Throws SessionError.
  virtual void send_turn(const std::string& text) = 0;
  // The oldest queued event. Nothing when `deadline` passes, `stop` is
  // requested, or the queue is closed and empty (then `events_finished()`).
  // A wait that gives up removes nothing from the queue.
  virtual std::optional<SessionEvent> next_event(platform::Deadline deadline = platform::Deadline::never(),
                                                 std::stop_token stop = {}) = 0;
  // True once the queue is closed and drained: no event will ever come.
  virtual bool events_finished() const = 0;
  // Answers one ApprovalRequest: `deny` false lets the tool call run. Throws SessionError.
  virtual void respond_approval(const std::string& request_id, bool deny) = 0;
  // Asks the base to stop the turn in progress. Throws SessionError.
  virtual void interrupt() = 0;
  // Finishes the session within a bounded wait for the base process; never fails.
  virtual void end() = 0;
  // The last lines the base wrote to standard error; none when nothing was captured.
  virtual std::optional<std::string> stderr_tail() const = 0;
  // The base process's exit code once it has exited; never waits.
  virtual std::optional<std::uint32_t> exit_status() const = 0;
  // The base's own id of this conversation, for a later resume.
  virtual std::optional<std::string> session_id() const = 0;
  // Runs `write`, tolvar's own change to the governance file `relative` (to
  // the project root) made while a turn may be running, such as an approval
  // the user asked to remember: a session under the governance watch keeps
  // the new state instead of putting the old one back. By default it only
  // runs `write`.
  virtual void own_governance_write(const std::string& relative, const std::function<void()>& write);
};

}  // namespace tolvar::host::session

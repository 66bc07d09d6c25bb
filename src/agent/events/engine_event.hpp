#pragma once

// The events a run reports to whoever follows it (the terminal UI, the
// command line's printer, a recorder in tests), and the sink they go through.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/state/gate_choice.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::events {

// One line of progress text.
struct ProgressLine {
  std::string text;
  bool operator==(const ProgressLine&) const = default;
};

// A plan step changed status ("active", "done", …).
struct PlanStepStatus {
  std::string id;
  std::string title;
  std::string status;
  bool operator==(const PlanStepStatus&) const = default;
};

// The run paused at a confirmation gate.
struct GateOpened {
  state::Gate gate = state::Gate::Clarify;
  std::optional<state::GateChoice> choice;
  bool operator==(const GateOpened&) const = default;
};

// Token usage of one director or team turn.
struct TokenUsage {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  bool operator==(const TokenUsage&) const = default;
};

using EngineEvent = std::variant<ProgressLine, PlanStepStatus, GateOpened, TokenUsage>;

// Shared by reference between the tasks of a run; callable from any thread;
// never fails towards the caller.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(EngineEvent event) noexcept = 0;
};

// Drops every event.
class NullSink final : public EventSink {
 public:
  void emit(EngineEvent) noexcept override {}
};

// Keeps every event, in order.
class RecordingSink final : public EventSink {
 public:
  void emit(EngineEvent event) noexcept override;
  std::vector<EngineEvent> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<EngineEvent> events_;
};

}  // namespace tolvar::agent::events

#pragma once

// Events every piece of background work sends to whoever follows it (the
// terminal UI, the command line's event printer, a recorder in tests). Events
// flow one way: nothing answers one and a sender never waits for its reader.
// The variants keep their declared order: consumers switch on them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/state/gate_choice.hpp"
#include "agent/state/not_reviewed.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_outcome.hpp"
#include "runtime/types.hpp"

namespace tolvar::agent::events {

struct RunStarted {
  std::string slug;
  std::string requirement;
  bool operator==(const RunStarted&) const = default;
};

struct PhaseStarted {
  state::Phase phase = state::Phase::Research;
  bool operator==(const PhaseStarted&) const = default;
};

struct ArtifactWritten {
  std::string path;
  std::uint8_t tag = 0;  // copied from the phase output's artefact record; read by no consumer
  state::Phase phase = state::Phase::Research;
  bool operator==(const ArtifactWritten&) const = default;
};

struct PhaseCompleted {
  state::Phase phase = state::Phase::Research;
  bool operator==(const PhaseCompleted&) const = default;
};

// The run paused at a confirmation gate, with the choice offered there (none at clarify).
struct GateOpened {
  state::Gate gate = state::Gate::Clarify;
  std::optional<state::GateChoice> choice;
  bool operator==(const GateOpened&) const = default;
};

// A block of the run ended: at a gate, or (no gate) after its last phase.
struct BlockComplete {
  std::optional<state::Gate> gate;
  state::Phase phase = state::Phase::Research;
  bool operator==(const BlockComplete&) const = default;
};

struct BaseProbed {
  std::string base;
  std::string detail;
  bool installed = false;
  bool operator==(const BaseProbed&) const = default;
};

struct VerifyStarted {
  std::string command;
  state::Phase phase = state::Phase::Research;
  bool operator==(const VerifyStarted&) const = default;
};

// Why a phase's verification did not run.
enum class VerifySkipReason : std::uint8_t {
  NoManifest,  // no project manifest a verification step is known for
};

struct VerifySkipped {
  VerifySkipReason reason = VerifySkipReason::NoManifest;
  state::Phase phase = state::Phase::Research;
  bool operator==(const VerifySkipped&) const = default;
};

struct VerifyPassed {
  std::uint64_t elapsed_ms = 0;
  state::Phase phase = state::Phase::Research;
  bool operator==(const VerifyPassed&) const = default;
};

struct VerifyFailed {
  std::string output;
  std::int32_t exit_code = 0;
  state::Phase phase = state::Phase::Research;
  bool operator==(const VerifyFailed&) const = default;
};

// One non-blank line of the base's reply.
struct HostOutput {
  std::string line;
  state::Phase phase = state::Phase::Research;
  bool operator==(const HostOutput&) const = default;
};

// One note for the user (a progress line), possibly several lines.
struct Log {
  std::string text;
  bool operator==(const Log&) const = default;
};

// Token usage of one director or team turn.
struct TurnUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  // The model's context window, when the base reported it with the usage.
  std::optional<std::uint64_t> context_window = std::nullopt;
  bool operator==(const TurnUsage&) const = default;
};

struct ModelReported {
  std::string model;
  bool operator==(const ModelReported&) const = default;
};

// The transient status line: a text to show, or none to clear it.
struct Progress {
  std::optional<std::string> text;
  bool operator==(const Progress&) const = default;
};

struct SubtaskStarted {
  std::string id;
  std::string description;
  state::Phase phase = state::Phase::Research;
  bool operator==(const SubtaskStarted&) const = default;
};

struct SubtaskCompleted {
  std::string id;
  bool ok = false;
  state::Phase phase = state::Phase::Research;
  bool operator==(const SubtaskCompleted&) const = default;
};

// One item of the base's streamed output.
struct Stream {
  runtime::StreamEvent event;
  bool operator==(const Stream&) const = default;
};

struct IntentDecided {
  std::string intent_class;  // chat, explain, quick_edit, debug, build
  std::string depth;         // fast, standard, deep
  std::vector<std::string> team;
  std::string reason;
  std::uint32_t budget = 0;  // estimated tool-call budget, 0 = none
  bool operator==(const IntentDecided&) const = default;
};

// The whole plan with the status of every step.
struct PlanPosted {
  std::vector<std::string> steps;     // "id · title (seat)", in plan order
  std::vector<std::string> statuses;  // aligned with `steps`
  std::size_t done = 0;
  std::size_t total = 0;
  bool operator==(const PlanPosted&) const = default;
};

// One plan step changed status.
struct PlanStepStatus {
  std::string id;
  std::string title;
  std::string status;
  bool operator==(const PlanStepStatus&) const = default;
};

struct CriticVerdict {
  std::string role;
  std::vector<std::string> blocking;
  std::vector<std::string> remediation;  // aligned with `blocking`
  std::vector<std::string> advisory;
  bool accepts = false;
  std::optional<state::NotReviewed> not_reviewed;  // why the seat did not review; none when it did
  bool operator==(const CriticVerdict&) const = default;
};

// A run's road has ended: the one record every surface renders its ending from.
struct RunEnded {
  state::RunOutcome outcome;
  bool operator==(const RunEnded&) const = default;
};

using EngineEvent =
    std::variant<RunStarted, PhaseStarted, ArtifactWritten, PhaseCompleted, GateOpened, BlockComplete, BaseProbed,
                 VerifyStarted, VerifySkipped, VerifyPassed, VerifyFailed, HostOutput, Log, TurnUsage, ModelReported,
                 Progress, SubtaskStarted, SubtaskCompleted, Stream, IntentDecided, PlanPosted, PlanStepStatus,
                 CriticVerdict, RunEnded>;

// The gate-opened event of `gate`, with the standard choice offered there.
inline GateOpened gate_choices(state::Gate gate) { return GateOpened{gate, state::GateChoice::standard(gate)}; }

// The 26-byte marker that opens a `Log` reporting a run or turn stopped on an
// error: U+2068, "tolvar-block-aborted", U+2069.
inline constexpr std::string_view kBlockAbortedMarker = "\xE2\x81\xA8tolvar-block-aborted\xE2\x81\xA9";

inline Log block_aborted_log(std::string_view reason) {
  return Log{std::string(kBlockAbortedMarker) + std::string(reason)};
}

// The reason of an aborted-block `Log`, or none for an ordinary note.
inline std::optional<std::string_view> block_aborted_reason(std::string_view text) {
  if (!text.starts_with(kBlockAbortedMarker)) return std::nullopt;
  return text.substr(kBlockAbortedMarker.size());
}

}  // namespace tolvar::agent::events

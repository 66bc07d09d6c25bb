#pragma once

// `AgentRunner`: the pipeline runner of one run. Every block (intake to the
// documents gate, documents to preview, preview to delivery, a light run, a
// redo) is an operation on one runner, built once when the run starts or
// resumes and shared by reference by the phase bodies it calls.
//
// Blocks run on the caller's thread and take a stop token: once it is
// requested, a block returns promptly (its base calls are cancelled, their
// child processes killed) and writes or sends nothing further.

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/phases/writers.hpp"
#include "agent/quality/gate_verdict.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"
#include "agent/state/trust_mode.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::agent::pipeline {

// The phase names that fell back to templates in this run, in the order they
// were marked. The only part of a runner that changes while the run goes on.
class DegradedPhases {
 public:
  void add(std::string phase);
  std::vector<std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> phases_;
};

// Where the run's progress lines are read. A line that names the user's next
// step names it as that surface takes it: `tolvar continue` on the command
// line, /continue in the terminal UI.
enum class Surface { Ui, CommandLine };

// The inherited context (project root, configured slug, requirement, backend
// label) is what the layers below the drivers take.
struct AgentRunner : state::RunContext {
  std::string model;                    // model id put into requests; empty = the base chooses
  std::vector<std::string> skip;        // phase names the run was configured to skip
  state::TrustMode trust = state::TrustMode::Guarded;
  bool brownfield = false;              // the project was adopted from an existing codebase
  bool strict_coverage = false;         // from `.tolvarrc` [pipeline] strict_coverage
  std::shared_ptr<const runtime::Runtime> runtime;
  events::EventSink events;             // a runner built without a listener drops every event
  std::shared_ptr<DegradedPhases> degraded = std::make_shared<DegradedPhases>();
  Surface surface = Surface::Ui;

  // A progress line ("[tag] …") in the transcript or on the command line.
  void say(std::string text) const { events.emit(events::Log{std::move(text)}); }
  // The transient status line; none clears it.
  void status(std::optional<std::string> text) const { events.emit(events::Progress{std::move(text)}); }
};

// A step the user may take next, as `runner.surface` types it: Continue
// gives "`tolvar continue`" or "/continue"; Revise gives
// "`tolvar revise \"…\"`" or "/revise".
std::string next_step_command(const AgentRunner& runner, state::NextStep step);

// The bare command of `step` as `runner.surface` types it, `argument` (a
// phase's name for Redo) after it when given.
std::string step_command(const AgentRunner& runner, state::NextStep step, std::string_view argument = {});

using phases::PhaseOutcome;

// What a block returns on success: its phase outcomes in the order the phases
// ran, the gate it stopped at (or none) and the phase the run now stands at.
struct PipelineOutcome {
  std::vector<PhaseOutcome> outcomes;
  std::optional<state::Gate> gate;
  state::Phase phase = state::Phase::Research;
  // The quality gate's verdict when this run evaluated it; none when it did not.
  std::optional<quality::GateVerdict> quality{};
  // Set when the lane ran to its end without a delivery phase: no proof pack
  // was written, so the run may not be reported as delivered.
  bool delivery_skipped = false;
};

// Whether the blocks may call the base. Offline runtimes get their answers
// from the offline runtime when it is set; clear = every phase from templates.
using LiveFlag = bool;

// Ends a block that its caller stopped: throws a cancelled runtime error
// ("run stopped during {where}"), so nothing further is written or sent.
void throw_if_stopped(std::stop_token stop, std::string_view where);

// The budget warning of a step dropped at its time limit: "[warn] {phase} 阶段超出时间预算(约 {minutes} 分钟)— …".
std::string budget_warning(std::string_view phase, std::uint64_t budget_secs);

}  // namespace tolvar::agent::pipeline

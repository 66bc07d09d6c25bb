#pragma once

// Creating the runner of a run and writing the run's first workflow state.
//
// A runner exists in three forms that differ only in the runtime they hold:
// the offline templates, one base's driver, or whatever runtime the terminal
// UI's pipeline task chose when the run started. Every runner starts with a
// sink that drops its events; callers install their own before the phases run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/state/run_context.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/workflow_state.hpp"
#include "host/driver.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::agent::pipeline {

// The configuration a runner is built from: where the run works, what it
// builds, on which base, and the settings the phases read.
struct RunnerConfig : state::RunContext {
  std::string model;              // model id for requests; empty = the base chooses
  std::vector<std::string> skip;  // phase names to skip, in the order given
  state::TrustMode trust = state::TrustMode::Guarded;
  bool strict_coverage = false;
  Surface surface = Surface::Ui;  // who reads the progress lines
};

// The sink of a runner made without a listener: every event is dropped.
class NullSink : public events::EventSink {
 public:
  NullSink() = default;
};

// Offline form: a fresh offline runtime.
AgentRunner new_runner(RunnerConfig config);
// Base form: the driver handed in.
AgentRunner new_runner(std::unique_ptr<host::HostDriver> driver, RunnerConfig config);
// The form whose runtime was chosen when the run started (offline or a base).
AgentRunner new_runner_for_runtime(std::unique_ptr<runtime::Runtime> runtime, RunnerConfig config);

// The worker named in the run's notes: "offline-templates" when the runtime
// is offline (or missing), else the backend id, or "external-api" without one.
std::string worker_label(const AgentRunner& runner);

// What the adoption record tells about an adopted project.
struct AdoptFacts {
  std::string stack;
  std::uint32_t indexed_files = 0;
  std::uint32_t api_endpoints = 0;
};

// The detail of the brownfield line: the stack and counts when the record was
// read, else the plain baseline wording.
std::string brownfield_detail(const std::optional<AdoptFacts>& facts);
// "[brownfield] 检测到存量项目基线({detail})。…".
std::string brownfield_line(std::string_view detail);

// Writes the first workflow state of a new run (phase research, no gate) and
// returns it; then the research coach file (failures dropped) and, for an
// adopted project, the brownfield line. Throws when the state cannot be
// saved, before any file of the coach or any line.
state::WorkflowState init_workflow_state(const AgentRunner& runner);

// The note of a state written by `resume_workflow_state`, up to the gate's name.
inline constexpr std::string_view kResumedNotePrefix = "Resumed at gate ";

// Writes the state of a recorded run that goes on from its gate (approved or
// revised) and returns it: the phase stays where the run stood, so the
// snapshot the next transition takes is labelled with it; the gate is
// cleared, the note says which gate the run left ("Resumed at gate
// docs_confirm (approved) …"), and the requirement, backend and slug are
// the runner's. Throws when the state cannot be saved.
state::WorkflowState resume_workflow_state(const AgentRunner& runner, const state::WorkflowState& recorded,
                                           state::Gate gate, bool revising);

}  // namespace tolvar::agent::pipeline

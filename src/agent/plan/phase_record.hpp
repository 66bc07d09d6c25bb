#pragma once

// The workflow-state record of a goal-driven build. The director loop does not
// walk the nine phases one by one, yet `continue` and the status displays read
// how far the run has come: this maps the plan's finished work onto the phases
// and records it, never moving the recorded phase backwards, and marks the run
// complete at its end.
//
// Every write replaces the whole record, clears the active gate and carries the
// base session id over. Failures to read or write the state are dropped: the
// run goes on and the next transition writes again.
//
// `slug` is always the run's resolved slug (`quality::resolve_slug` of the run),
// never the raw configured one.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/plan/plan.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::plan {

inline constexpr std::string_view kPipelineCompleteNote = "Pipeline complete.";

// The pipeline phase whose work a seat does.
state::Phase seat_phase(Seat seat);

// The latest seat phase among the done steps; `docs` when none is done.
state::Phase plan_phase(const std::vector<PlanStep>& steps);

// The phase a record's text names (exact wire name), else `research`.
state::Phase recorded_phase(std::string_view text);

// Writes a fresh record for the later of `phase` and the recorded phase, with
// `note` or "Advanced to <phase> (director loop)".
void set_phase_record(const state::RunContext& run, std::string_view slug, state::Phase phase,
                      std::optional<std::string> note = std::nullopt);

// Records the plan phase of `steps`.
void set_phase_from_steps(const std::vector<PlanStep>& steps, const state::RunContext& run, std::string_view slug);

// The end of a run: a clean end records `delivery` with "Pipeline complete.";
// otherwise the plan phase when a step is done, else the recorded phase again.
void record_pipeline_complete(const std::vector<PlanStep>& steps, const state::RunContext& run,
                              std::string_view slug, bool clean);

// The same for a run that may have no plan: without one, a clean end records
// `delivery` and an unclean end writes nothing.
void record_pipeline_complete(const std::optional<Plan>& plan, const state::RunContext& run, std::string_view slug,
                              bool clean);

// Stores development errors in the learned pitfall store and gives how many
// pitfalls it recorded (the learning layer's `record_dev_error`).
using DevErrorRecorder = std::function<std::size_t(const std::filesystem::path& root,
                                                   const std::vector<std::string>& errors, std::string_view slug,
                                                   std::string_view requirement)>;

// Hands a turn's development errors to the pitfall store and, when it
// recorded any, tells the user how many. Nothing happens for no errors; a
// failing store counts as none recorded.
void record_dev_errors_note(const state::RunContext& run, std::string_view slug, const events::EventSink& sink,
                            const std::vector<std::string>& errors, const DevErrorRecorder& record);

}  // namespace tolvar::agent::plan

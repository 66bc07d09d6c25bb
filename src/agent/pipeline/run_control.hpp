#pragma once

// Run control: the background task that runs one block of the pipeline for
// the terminal UI, the continuation after an approved gate, and the light
// pipeline of a small change (also the body of `quick`). The bodies are
// declared with the other blocks in blocks.hpp.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/state/phase.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::agent::pipeline {

// One stretch of the pipeline between two stops.
namespace block {
struct Initial {};                   // intake, research, docs; stops at docs_confirm
struct Clarify {};                   // clarifying questions; stops at clarify (goes on as Initial in auto)
struct AfterGate {                   // the block after an approved gate
  state::Gate gate = state::Gate::DocsConfirm;
};
struct Light {};                     // spec, implementation, quality; no gate
struct Redo {                        // one phase again
  state::Phase phase = state::Phase::Research;
};
}  // namespace block
using Block = std::variant<block::Initial, block::Clarify, block::AfterGate, block::Light, block::Redo>;

// Builds the runtime for a backend id (none = the offline templates) bound to
// the project root; throws when no runtime serves the id.
using BrainBuilder = std::function<std::unique_ptr<runtime::Runtime>(const std::optional<std::string>& backend,
                                                                      const std::filesystem::path& root)>;
BrainBuilder default_brain_builder();

// Runs one block for the terminal UI: builds the runtime and the runner with
// `events` as its sink, writes the first workflow state for a new run
// (Initial, Clarify, Light; under the run lock), runs the block and ends.
// Success sends nothing of its own and returns the block's outcome, for the
// caller to judge; every failure is one progress line that opens with the
// block-aborted marker, and none is returned. Once `stop` is requested,
// nothing more is sent.
std::optional<PipelineOutcome> run_pipeline(RunnerConfig config, std::optional<std::string> backend, events::EventSink events, Block block,
                  std::stop_token stop = {}, const BrainBuilder& build = default_brain_builder());

// The message of a run that could not start: the busy text for a would-block
// error, else the start-failure text with the error's display text.
std::string describe_pipeline_start_error(const std::exception& error);

// "gate mismatch: you approved `{approved}` but the workflow state is at `{recorded}`. …".
std::string gate_mismatch_message(state::Gate approved, std::string_view recorded);

// The system texts of the light pipeline's two base requests.
inline constexpr std::string_view kLightPlanSystem =
    "Role: senior engineer on a SMALL, well-scoped change. Write a SHORT plan: the few files to touch and the "
    "minimal edit for each. No sprints, no docs ceremony — this is a trivial change. Keep it tight.";
inline constexpr std::string_view kLightImplementSystem =
    "Make ONLY the small change requested. Edit the relevant file(s) in place — do not rewrite, do not scaffold a "
    "new project, do not add unrelated features. Output a one-line summary of what you changed.";

}  // namespace tolvar::agent::pipeline

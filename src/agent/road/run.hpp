#pragma once

// A run's road from its start to its ending, for the command line: a new
// run (`run`, `quick`) or a recorded one taken up at its gate (`continue`,
// `revise`). The road looks at a run paused in the workspace, prepares the
// base, chooses the driver, runs it under the run lock with the documents
// the user edited kept and its events pumped to the surface, and hands back
// what the surface reports. Every failure throws `Error` with its context.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/pipeline/runner.hpp"
#include "agent/road/base_preparation.hpp"
#include "agent/road/event_pump.hpp"
#include "agent/road/paused_run.hpp"
#include "agent/road/session_blocks.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_outcome.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/workflow_state.hpp"

namespace tolvar::agent::road {

// What the surface that starts a road gives it.
struct RoadSurface {
  BaseServices base;
  PausedRunPolicy paused;
  EventFormat format_event;  // the progress lines, written on the error stream
};

// The full pipeline, or the light track of `quick` (a short plan, the change
// and the quality gate).
enum class Lane { Full, Light };

// A new run.
struct StartRequest {
  Lane lane = Lane::Full;
  std::filesystem::path root;
  std::string text;  // the requirement or the task
  std::string slug;
  std::optional<std::string> backend;  // none: the offline templates
  std::string mode;                    // the `--mode` word as given
  bool continuous = false;             // `--continuous` was asked for
  std::string restart_command;         // the same command with `--force`
};

// A recorded run carried one block further.
struct ResumeRequest {
  std::optional<std::string> requirement_override;  // `revise`: the recorded requirement and the revision
  std::filesystem::path project_root;
  state::WorkflowState state;  // as loaded, read only
  bool revise = false;
  state::Gate gate = state::Gate::DocsConfirm;
  std::optional<std::string> backend;  // wins over the recorded backend
  // The tier the run goes on in: with `auto`, every later gate is approved
  // and the run goes on to its end.
  state::TrustMode trust = state::TrustMode::Guarded;
  std::string fallback_slug;  // the slug when none is recorded
};

// What the road came to, for the surface's closing report.
namespace road_end {
// The user kept the run paused here: nothing was started or written.
struct Declined {};
// A block of the single-shot pipeline (or the offline templates).
struct Runner {
  pipeline::PipelineOutcome outcome;
  std::optional<state::RunOutcome> ending;
  std::string slug;
};
// The light track, which ends at its quality gate.
struct Light {
  pipeline::PipelineOutcome outcome;
  std::optional<state::RunOutcome> ending;
};
// Blocks of the pipeline on one live session.
struct Blocks {
  BlockOutcome outcome;
  std::optional<state::RunOutcome> ending;
  std::string requirement;
};
// The director's build.
struct Director {
  state::RunOutcome ending;
};
}  // namespace road_end

struct RoadEnd {
  std::filesystem::path root;
  std::string label;  // the runtime the report names
  std::variant<road_end::Declined, road_end::Runner, road_end::Light, road_end::Blocks, road_end::Director> kind;
};

// A new run in `request.root`; its text was checked not to be blank.
RoadEnd start_run(const StartRequest& request, RoadStreams io, const RoadSurface& surface);

// Exactly one block for the request (with `auto`, on to the end). A block
// that fails before it moved the run on puts the loaded state back, so the
// run still waits at its gate.
RoadEnd resume_run(const ResumeRequest& request, RoadStreams io, const RoadSurface& surface);

// The requirement of the workflow state, untrimmed; throws when it is blank.
std::string recorded_requirement(std::string_view text);

}  // namespace tolvar::agent::road

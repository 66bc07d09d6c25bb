#pragma once

// What the pipeline commands (`run`, `continue`, `revise`, `redo`, `quick`)
// print on the command line: the command that starts a run over a paused
// one, the lines of a run's events on standard error while it works, the
// closing reports on standard output. The road they drive is `agent/road`.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/events/engine_event.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/road/base_preparation.hpp"
#include "agent/road/event_pump.hpp"
#include "agent/road/paused_run.hpp"
#include "agent/road/run.hpp"
#include "agent/road/session_blocks.hpp"
#include "agent/road/user_edits.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_outcome.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/command.hpp"
#include "app/commands/road_services.hpp"

namespace tolvar::app::commands {

// Where a command prints: its own announcements and reports, and the
// progress lines and warnings.
using CommandStreams = agent::road::RoadStreams;

// The road's pieces the commands call by name.
using agent::road::BasePreparation;
using agent::road::EventPump;
using agent::road::EventStyle;
using agent::road::PreparedBase;
using agent::road::debug_quote;
using agent::road::keeping_user_edits;
using agent::road::kept_user_copy_line;
using agent::road::may_replace_paused_run;
using agent::road::model_provider_notice;
using agent::road::offline_label;
using agent::road::paused_gate;
using agent::road::prepare_base_driver;
using agent::road::apply_codex_sandbox_mode;

// `text` as one shell word: in single quotes, a quote inside as '\''. A
// word of only safe characters (letters, digits, "-_./:=@,+") stays bare.
std::string shell_quoted(std::string_view text);

// The words of a `run` or `quick` command line that start a run.
struct StartWords {
  std::optional<BackendArg> backend;
  std::string_view slug;
  std::string_view mode;
  const std::optional<std::filesystem::path>& project_root;
  std::string_view text;  // the requirement or task
};
// "tolvar <verb> --force" with the options given, then the text shell-quoted
// (after "--" when it begins with a dash): the command that starts the same
// run over a paused one.
std::string forced_start_command(std::string_view verb, const StartWords& words);

// The road's request for the words of `tolvar <verb>` on `lane`, with the
// command that starts it over a paused run; its root is still to be found.
agent::road::StartRequest start_request(agent::road::Lane lane, std::string_view verb, const StartWords& words);

// --- a run's events ---------------------------------------------------------------

// The line(s) the command line prints for one event ("" for kinds it does not show).
std::string format_engine_event(const agent::events::EngineEvent& event, EventStyle style = {});

// The pump printing the runner's events on `err` in the command line's words.
std::unique_ptr<EventPump> spawn_event_pump(agent::pipeline::AgentRunner& runner, std::ostream& err,
                                            EventStyle style = {});

// The command line as a road's surface: the drivers and the paused-run
// policy given, the events in `format_engine_event`'s words.
agent::road::RoadSurface road_surface(const BaseServices& services, const PausedRunPolicy& paused);

// --- the closing reports -----------------------------------------------------------

// The closing report of where the road came to, then the ending settled: the
// exit status of an ending that succeeded (0, also when the user kept a
// paused run), else the ending's `Error`. `command` names the command in the
// text ("run", "quick", "continue", "revise").
int print_road_end(const agent::road::RoadEnd& end, CommandStreams io, std::string_view command);

// A run's ending record, made once by the run's road and rendered here.
using agent::state::RunOutcome;

// The ending's closing lines (the verdict, what failed, the next steps),
// after a blank line.
void print_outcome_lines(std::ostream& out, const RunOutcome& ending);

// Throws the error the command exits with when the ending failed it.
// `command` names the command in the text ("run", "continue").
void settle_run(const RunOutcome& ending, std::string_view command);

// Headline, workspace, runtime, final phase and gate, artifacts, next steps
// (the gate's while the run waits at one, else the ending's lines).
// `slug` names the files of the clarify step ("<slug>" when not known).
void print_run_summary(std::ostream& out, const std::filesystem::path& root, std::string_view label,
                       const agent::pipeline::PipelineOutcome& outcome, const std::optional<RunOutcome>& ending,
                       std::string_view slug = {});
// The shorter report of a run no gate follows: headline, workspace, runtime,
// final phase, artifacts, and the ending's lines when it did not pass (its
// headline then says so in place of `headline`).
void print_workspace_summary(std::ostream& out, const std::filesystem::path& root, std::string_view label,
                             std::string_view headline, const agent::pipeline::PipelineOutcome& outcome,
                             const std::optional<RunOutcome>& ending);
// The same, the ending told by the outcome's own gate (a redone phase).
void print_workspace_summary(std::ostream& out, const std::filesystem::path& root, std::string_view label,
                             std::string_view headline, const agent::pipeline::PipelineOutcome& outcome);

// How a run of session blocks ended (the block loop is the road's).
namespace block_outcome = agent::road::block_outcome;
using agent::road::BlockOutcome;

void print_continuous_outcome(std::ostream& out, const std::filesystem::path& root, std::string_view label,
                              std::string_view requirement, const BlockOutcome& outcome,
                              const std::optional<RunOutcome>& ending);

// The closing report of a runner block: the run summary, or the lean-task
// summary when the block ended a documents-only lane.
void print_runner_report(std::ostream& out, const std::filesystem::path& root, std::string_view label,
                         const agent::pipeline::PipelineOutcome& outcome, const std::optional<RunOutcome>& ending,
                         std::string_view slug);

// A runner outcome that ended a lane without delivery: no gate and the run
// stands at the documents gate (a documents-only request). Not a quality block.
bool is_documents_lane_end(const agent::pipeline::PipelineOutcome& outcome);

// The next steps of the run recorded in `root` as it stands now (after a
// command that did not move it, such as `redo`): the gate's commands, the
// recovery of an interrupted run, or the commands of a finished one. Nothing
// when no run is recorded.
void print_recorded_next_steps(std::ostream& out, const std::filesystem::path& root);

// The requirement a recorded run carries (the road reads it).
using agent::road::recorded_requirement;

}  // namespace tolvar::app::commands

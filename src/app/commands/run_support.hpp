#pragma once

// What the pipeline commands (`run`, `continue`, `revise`, `redo`, `quick`)
// share on the command line: the notices before a base is driven, the base
// preparation, the run id, the event pump that prints a run's progress on
// standard error while it works, the closing reports on standard output, the
// session block loop and the recorded requirement.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "agent/events/engine_event.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/road/session_blocks.hpp"
#include "agent/state/config.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_outcome.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/user_edits.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/command.hpp"
#include "host/driver.hpp"
#include "platform/channel.hpp"

namespace tolvar::app::commands {

// Where a command prints: its own announcements and reports, and the
// progress lines and warnings.
struct CommandStreams {
  std::ostream& out;
  std::ostream& err;
};

// What the closing report names as the runtime of a run on the offline templates.
std::string_view offline_label();

// --- before a base is driven ---------------------------------------------------

// Warns on `err` when `.tolvarrc` names a `[model] provider`, which plays no
// part in a run (the base's own login decides the model).
void model_provider_notice(const agent::state::ProjectConfig& config, std::ostream& err);

// `text` in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);

// The base's executable was not found, or its probe reported a fault.
struct BaseServices {
  // The driver of a backend id; none for an id no driver serves.
  std::function<std::unique_ptr<host::HostDriver>(std::string_view backend)> driver_for;
  // Registers the governance hooks for Claude Code; the settings file that
  // carries them, or none (also when the hooks cannot be registered).
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& root)> ensure_claude_hooks;
};
BaseServices default_base_services();


struct PreparedBase {
  std::unique_ptr<host::HostDriver> driver;
  std::string label;  // "Base CLI worker — {display name} ({id})"
};

// How the preparation differs between its callers.
struct BasePreparation {
  // The catalog key of the message for a base whose program is not on PATH:
  // filled with the backend id and the program.
  std::string_view not_found_key = "cmd_error.run_base_missing";
  // The catalog key of the message for an id no driver serves: filled with the id.
  std::string_view no_driver_key = "cmd_error.unknown_backend";
};

// Looks up the driver, binds it to the workspace, applies the codex sandbox
// mode, probes the base ("Backend {} ready ({})." on
// `out`) and, for Claude Code, registers the governance hooks (the hook line
// on `err`). Throws `Error` when the base is unknown, missing or unhealthy.
PreparedBase prepare_base_driver(std::string_view backend, const std::filesystem::path& root,
                                 const BasePreparation& how, CommandStreams io,
                                 const BaseServices& services = default_base_services());

// Stores the workspace's `[codex] sandbox_mode` as the process-wide codex
// sandbox override, unless an override is already set.
void apply_codex_sandbox_mode(const std::filesystem::path& root);

// `text` as one shell word: in single quotes, a quote inside as '\''. A
// word of only safe characters (letters, digits, "-_./:=@,+") stays bare.
std::string shell_quoted(std::string_view text);

// --- a run paused here -----------------------------------------------------------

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

// What `run` and `quick` do when this workspace holds a run paused at a gate:
// start over only with `--force`, or when the user says so on a terminal.
struct PausedRunPolicy {
  bool force = false;
  bool interactive = false;  // standard input is a terminal: the question can be asked
  std::function<bool(std::string_view question)> confirm;
};
// `interactive` from standard input, `confirm` on the console.
PausedRunPolicy console_paused_run_policy(bool force);

// True when the new run may start. False when the user chose to keep the
// paused run (which `out` is told how to resume). Throws `Error` naming
// `tolvar continue` and `restart_command` (the same command with `--force`)
// when the question cannot be asked. Nothing is written either way.
bool may_replace_paused_run(const std::filesystem::path& root, std::string_view restart_command,
                            const PausedRunPolicy& policy, CommandStreams io);

// --- documents edited by hand ----------------------------------------------------

// "[keep] output/x-prd.md held your edits; …": one line for a kept copy.
std::string kept_user_copy_line(const std::filesystem::path& root, const agent::state::KeptUserCopy& kept);

// Runs `block` between taking and settling the copies of the documents the
// user edited (`UserEditGuard`), whether it returns or throws; each copy kept
// is told through `say` (a line). A copy that cannot be taken throws before
// `block` runs.
template <class Block>
auto keeping_user_edits(const std::filesystem::path& root, const std::function<void(std::string)>& say,
                        Block&& block) -> decltype(block()) {
  agent::state::UserEditGuard guard(root, std::chrono::system_clock::now());
  const auto settle = [&] {
    for (const agent::state::KeptUserCopy& kept : guard.finish()) say(kept_user_copy_line(root, kept));
  };
  try {
    auto result = block();
    settle();
    return result;
  } catch (...) {
    settle();
    throw;
  }
}

// --- the run id -------------------------------------------------------------------

// The run id made from a clock reading (nanoseconds since 1970), a counter
// value and a process id: 128 mixed bits in the version-4 UUID layout,
// written 8-4-4-4-12 in lower-case hexadecimal.
std::string format_run_id(std::uint64_t clock_high, std::uint64_t clock_low, std::uint64_t counter,
                          std::uint32_t pid);
// A fresh run id: the system clock, the next value of a process-wide counter, this process.
// Not handed to the single-shot drivers: with their settings a fresh id plus
// "continue" would resume a conversation that does not exist (Claude Code,
// OpenCode) or the user's last unrelated one (Codex), so every single-shot
// call of a run stands alone.
std::string new_run_id();

// --- the event pump ---------------------------------------------------------------

// How the command line shows a run's events.
struct EventStyle {
  // The command approves each gate itself (`--mode auto`): a gate that opens
  // is no place to stop, and its approval is said by the command.
  bool gates_approved_automatically = false;
};

// The line(s) the command line prints for one event ("" for kinds it does not show).
std::string format_engine_event(const agent::events::EngineEvent& event, EventStyle style = {});

// Prints every event sent to its sink on `err`, in order, on a thread of its
// own, until `finish` (or destruction) closes the channel and the thread has
// printed what was left. Events sent after that are dropped.
class EventPump {
 public:
  explicit EventPump(std::ostream& err, EventStyle style = {});
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  agent::events::EventSink sink() const;
  // Closes the channel and waits until every event sent before has been printed.
  void finish();

 private:
  std::shared_ptr<platform::Channel<agent::events::EngineEvent>> channel_;
  std::jthread printer_;
};

// Replaces the runner's sink with the pump's.
std::unique_ptr<EventPump> spawn_event_pump(agent::pipeline::AgentRunner& runner, std::ostream& err,
                                            EventStyle style = {});

// --- the closing reports -----------------------------------------------------------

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

// --- the recorded run --------------------------------------------------------------

// The requirement of the workflow state, untrimmed; throws when it is blank.
std::string recorded_requirement(std::string_view text);

}  // namespace tolvar::app::commands

/*
 * Turns engine events into changes of the App and its transcript. apply_agent_event visits each
 * event with a short-lived RunEventArms, and the bool an arm returns decides whether the status
 * line is rebuilt. A run goes from RunStarted through phases and gates to end_of_run, which
 * BlockComplete calls for the delivery phase, or RunEnded if the live run was not closed yet;
 * RunEnded then stores the outcome and settles the task. An aborted block arrives as a Log event
 * and goes to mark_block_aborted instead.
 */
#include "tui/app/run_events.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "agent/road/outcome.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/trust_mode.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/delivery_lines.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/plan_events.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/stream_events.hpp"
#include "tui/app/tool_lines.hpp"
#include "tui/app/transcript.hpp"
#include "core/time.hpp"

namespace tolvar::tui {

namespace events = agent::events;
using agent::state::Gate;
using agent::state::Phase;

namespace {

constexpr std::uint8_t kPhaseRunning = 1;
constexpr std::uint8_t kPhaseDone = 2;
constexpr std::size_t kHostLineChars = 300;
constexpr std::string_view kUnnamedArtifact = "<artifact>";

// A phase without an entry in phase_progress is ignored, so an event never adds a row.
void mark_phase(App& app, Phase phase, std::uint8_t status) {
  for (PhaseProgress& entry : app.phase_progress) {
    if (entry.phase == static_cast<std::uint8_t>(phase)) {
      entry.status = status;
      return;
    }
  }
}

// Searches from the back, so the task added last among the running ones gets the status. With none
// running nothing is saved: an ending record that follows an abort finds the task already Failed
// and leaves it so.
void close_running_task(App& app, TaskStatus status) {
  for (auto it = app.tasks.tasks.rbegin(); it != app.tasks.tasks.rend(); ++it) {
    if (it->status != TaskStatus::Running) continue;
    it->status = status;
    save_tasks(app.project_root, app.tasks);
    return;
  }
}

// Joins the queued lines with newlines and empties the queue, so a line is either sent on or
// reported once: "a" and "b" give "a\nb".
std::string drain_queued(App& app) {
  std::string joined;
  for (std::string& line : app.queued_messages) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  app.queued_messages.clear();
  return joined;
}

// The last component of an artefact's path, for the "wrote" line.
std::string artifact_display_name(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // After the trailing slashes are gone, "docs/spec.md/" gives "spec.md". A lone "/" keeps its
  // slash, leaves an empty name here and so becomes the placeholder.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return std::string(kUnnamedArtifact);
  return std::string(name);
}

// The limit counts characters, not bytes: a line of 300 is kept whole, one of 301 becomes its
// first 300 and an ellipsis.
std::string cut_host_line(std::string line) {
  if (text::char_count(line) <= kHostLineChars) return line;
  return std::string(text::truncate_chars(line, kHostLineChars)) + "…";
}

// The failing command's first line, trimmed.
std::string_view verify_summary(std::string_view output) {
  const std::size_t newline = output.find('\n');
  return text::trim(newline == std::string_view::npos ? output : output.substr(0, newline));
}

// "not found" on its own, as opposed to the end of "module not found".
bool has_bare_not_found(std::string_view lower) {
  constexpr std::string_view kNotFound = "not found";
  constexpr std::string_view kModule = "module ";
  for (std::size_t at = lower.find(kNotFound); at != std::string_view::npos; at = lower.find(kNotFound, at + 1)) {
    // The size test comes first because the positions are unsigned and the subtraction would wrap
    // near the start. In "module not found" the match is at 7 and "module " stands before it, so
    // the search goes on; "sh: foo: not found" returns true.
    if (at < kModule.size() || lower.substr(at - kModule.size(), kModule.size()) != kModule) return true;
  }
  return false;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (const std::string_view phrase : phrases)
    if (text.find(phrase) != std::string_view::npos) return true;
  return false;
}

// Visitor for a single event. It holds a reference to the App and one `now`, so the timers an
// event sets agree with each other. The arms take the event by non-const reference so that they
// can move strings out of it, and std::visit needs an arm for each alternative of EngineEvent.
class RunEventArms {
 public:
  RunEventArms(App& app, Instant now) : app_(app), now_(now) {}

  // Each arm answers whether the status line is rebuilt after it.
  bool operator()(events::RunStarted& event) {
    app_.slug = std::move(event.slug);
    app_.requirement = std::move(event.requirement);
    app_.run_live = true;
    // Reads the requirement from the App because the event's own string was moved from just above.
    track_task(app_, app_.requirement, timefmt::unix_seconds_now(), now_);
    app_.aborted = false;
    app_.run_outcome.reset();
    app_.run_started = now_;
    push(ChatRole::Tolvar, args("run.started", {app_.requirement}));
    return true;
  }

  bool operator()(events::PhaseStarted& event) {
    const std::string_view phase = agent::state::phase_name(event.phase);
    mark_phase(app_, event.phase, kPhaseRunning);
    app_.phase_started = now_;
    app_.aborted = false;
    // A phase redone after the run had ended reopens it. run_outcome is left alone, so that
    // settle_run_block can restore delivered if the block brings no new ending.
    app_.delivered = false;
    app_.last_activity = now_;
    app_.tool_running = false;
    app_.review_round_open = false;
    app_.transient_notice.reset();
    // Committing the work tree can take a while: the loop does it off its thread.
    app_.pending_checkpoints.push_back(args("checkpoint.phase_label", {phase}));
    push(ChatRole::Tolvar, args("run.phase_start", {phase}));
    return true;
  }

  bool operator()(events::ArtifactWritten& event) {
    push(ChatRole::Tolvar,
         args("run.artifact_written", {agent::state::phase_name(event.phase), artifact_display_name(event.path)}));
    return true;
  }

  bool operator()(events::PhaseCompleted& event) {
    mark_phase(app_, event.phase, kPhaseDone);
    push(ChatRole::Tolvar, args("event.phase_done", {agent::state::phase_name(event.phase)}));
    return true;
  }

  // The order of the checks matters: lines the user has queued win over automatic approval, so
  // typed text is applied rather than skipped. Only when neither case holds is the gate put to the
  // user, with bell, card and question.
  bool operator()(events::GateOpened& event) {
    app_.active_gate = ui_gate(event.gate);
    app_.gate_choice.reset();
    std::optional<agent::state::GateChoice> kept;
    // A choice without options counts as no choice, so the chooser is not opened with nothing to
    // pick.
    if (event.choice && !event.choice->options.empty()) kept = std::move(event.choice);
    // Copied before the reset below, since the bell further down measures the run's time from it.
    const std::optional<Instant> started = app_.run_started;
    // These two gates are phases of their own in the progress list, and they are marked done as
    // soon as they open. Other gates leave the list as it is.
    if (event.gate == Gate::DocsConfirm) mark_phase(app_, Phase::DocsConfirm, kPhaseDone);
    if (event.gate == Gate::PreviewConfirm) mark_phase(app_, Phase::PreviewConfirm, kPhaseDone);
    app_.run_started.reset();
    app_.phase_started.reset();
    app_.transient_notice.reset();

    // Lines typed during the block answer the gate: the loop redoes the phase with them.
    if (!app_.queued_messages.empty()) {
      app_.pending_steer = drain_queued(app_);
      push(ChatRole::Tolvar, std::string(i18n::t_in(app_.lang, "run.steer_applied")));
      return false;
    }

    const agent::state::TrustMode tier = effective_trust_tier(app_);
    const std::string_view gate = agent::state::gate_name(event.gate);
    if (tier == agent::state::TrustMode::Auto && app_.run_live) {
      // Not the user's approval: no pass is recorded and no trust hint follows.
      push(ChatRole::Tolvar, args("gate.auto_approved", {gate}));
      app_.auto_approved_gate = app_.active_gate;
      return false;
    }

    maybe_ring_bell(app_, started, now_);
    push(ChatRole::Gate, gate_card(app_.active_gate, app_.slug, app_.project_root, app_.lang));
    // The question goes to one place only: into the transcript as text, with gate_choice left
    // empty, or into gate_choice for the chooser.
    if (question_form_is_text(app_.user_config)) {
      if (kept) push(ChatRole::Tolvar, gate_question_text(*kept, app_.lang));
    } else {
      app_.gate_choice = std::move(kept);
    }
    app_.gate_choice_cursor = 0;
    if (tier == agent::state::TrustMode::Plan) push(ChatRole::Tolvar, std::string(i18n::t_in(app_.lang, "mode.plan.gate")));
    if (event.gate == Gate::PreviewConfirm) announce_preview_gate(app_);
    return true;
  }

  // The last phase is done; what the run came to follows as its ending record.
  bool operator()(events::BlockComplete& event) {
    // A block that stopped at a gate, or ended on a phase before delivery, leaves the run live.
    if (event.gate || event.phase != Phase::Delivery) return true;
    end_of_run();
    return true;
  }

  bool operator()(events::RunEnded& event) {
    // When BlockComplete has already closed the run, this keeps end_of_run from ringing the bell a
    // second time. A run that ended without reaching delivery is closed here instead.
    const bool finished_before = app_.delivered;
    if (app_.run_live && !finished_before) end_of_run();
    app_.run_outcome = std::move(event.outcome);
    // Bound to the stored outcome, because event.outcome has been moved from.
    const agent::state::RunOutcome& ending = *app_.run_outcome;
    close_running_task(app_, ending.passed() ? TaskStatus::Done : TaskStatus::Failed);
    // Only a delivery whose gate passed gets the banner; every ending gets
    // the same closing lines as the command line prints.
    if (ending.passed() && ending.delivered) push(ChatRole::Tolvar, args("delivery.complete_banner", {delivery_summary(app_)}));
    std::string text = agent::road::verdict_line(ending, app_.lang);
    // Inside the UI each next step is the composer's own command.
    for (const std::string& line : agent::road::outcome_lines(ending, app_.lang, agent::state::StepForm::Composer))
      text += "\n" + line;
    push(ending.passed() ? ChatRole::Tolvar : ChatRole::System, std::move(text));
    return true;
  }

  bool operator()(events::Log& event) {
    // An abort travels as log text with a recognisable reason. It must be caught before the
    // ordinary path, which would refresh last_activity and print the raw text, while an abort
    // clears the timers and fails the task.
    if (const std::optional<std::string_view> reason = events::block_aborted_reason(event.text)) {
      mark_block_aborted(std::string(*reason));
      return true;
    }
    app_.last_activity = now_;
    app_.transient_notice.reset();
    push(ChatRole::System, std::move(event.text));
    return true;
  }

  bool operator()(events::Progress& event) {
    on_progress(app_, std::move(event), now_);
    return true;
  }

  bool operator()(events::HostOutput& event) {
    app_.last_activity = now_;
    app_.transient_notice.reset();
    std::string line = cut_host_line(std::move(event.line));
    // Successive output lines grow one Host entry. Once another role's message comes between them,
    // or the last entry holds something other than plain text, the next line starts a new entry.
    if (!app_.transcript.empty() && app_.transcript.back().role == ChatRole::Host) {
      if (auto* text = std::get_if<std::string>(&app_.transcript.back().kind)) {
        append_line(*text, line);
        return true;
      }
    }
    push(ChatRole::Host, std::move(line));
    return true;
  }

  bool operator()(events::VerifyStarted& event) {
    push(ChatRole::Tolvar, args("event.verify_started", {agent::state::phase_name(event.phase), event.command}));
    return true;
  }

  bool operator()(events::VerifySkipped& event) {
    push(ChatRole::Tolvar, args("event.verify_skipped", {agent::state::phase_name(event.phase), skip_reason(event.reason)}));
    return true;
  }

  bool operator()(events::VerifyPassed& event) {
    const std::string seconds = std::to_string(event.elapsed_ms / 1000);
    // Tenths are cut, not rounded: 2350 ms gives "2" and "3", and 1999 ms gives "1" and "9".
    const std::string tenths = std::to_string((event.elapsed_ms % 1000) / 100);
    push(ChatRole::Tolvar, args("event.verify_passed", {agent::state::phase_name(event.phase), seconds, tenths}));
    return true;
  }

  bool operator()(events::VerifyFailed& event) {
    // The hint is chosen from the whole output, although the message shows only its first line, so
    // a cause named further down still counts.
    const std::string_view hint = i18n::t_in(app_.lang, verify_failure_hint_key(event.output));
    push(ChatRole::System, args("event.verify_failed", {agent::state::phase_name(event.phase),
                                                         std::to_string(event.exit_code), verify_summary(event.output), hint}));
    return true;
  }

  bool operator()(events::SubtaskStarted& event) {
    push(ChatRole::System,
         args("event.subtask_started", {agent::state::phase_type_name(event.phase), event.id, event.description}));
    return true;
  }

  bool operator()(events::SubtaskCompleted& event) {
    const std::string_view mark = event.ok ? "[ok]" : "[fail]";
    const std::string_view word = i18n::t_in(app_.lang, event.ok ? "event.subtask_done" : "event.subtask_failed");
    push(ChatRole::System,
         args("event.subtask_completed", {mark, agent::state::phase_type_name(event.phase), event.id, word}));
    return true;
  }

  bool operator()(events::Stream& event) {
    apply_stream_event(app_, std::move(event.event), now_);
    return true;
  }
  bool operator()(events::ModelReported& event) {
    on_model_reported(app_, std::move(event));
    return true;
  }
  bool operator()(events::TurnUsage& event) {
    on_turn_usage(app_, event);
    return true;
  }
  bool operator()(events::BaseProbed& event) {
    on_base_probed(app_, std::move(event));
    return true;
  }
  bool operator()(events::IntentDecided& event) {
    on_intent_decided(app_, std::move(event));
    return true;
  }
  bool operator()(events::PlanPosted& event) {
    on_plan_posted(app_, std::move(event), timefmt::unix_seconds_now(), now_);
    return true;
  }
  bool operator()(events::PlanStepStatus& event) {
    on_plan_step_status(app_, std::move(event));
    return true;
  }
  bool operator()(events::CriticVerdict& event) {
    on_critic_verdict(app_, std::move(event));
    return true;
  }

 private:
  void push(ChatRole role, std::string text) { push_message(app_, role, std::move(text)); }

  std::string args(std::string_view key, std::initializer_list<std::string_view> values) const {
    return i18n::t_args_in(app_.lang, key, values);
  }

  std::string_view skip_reason(events::VerifySkipReason reason) const {
    switch (reason) {
      case events::VerifySkipReason::NoManifest:
        return i18n::t_in(app_.lang, "event.verify_no_manifest");
    }
    // Reached only for a value no case names, and the text is then empty. Leaving out a default
    // label lets the compiler warn when a new reason is added.
    return {};
  }

  // The run's last phase is over: its live state ends. Its task and its
  // closing lines wait for the ending record.
  void end_of_run() {
    // Must run before run_started is reset below, or the bell would have no start time to measure
    // from.
    maybe_ring_bell(app_, app_.run_started, now_);
    app_.delivered = true;
    // No later gate will take the queued lines, so they are shown back to the user instead of
    // vanishing.
    if (!app_.queued_messages.empty()) push(ChatRole::System, args("run.queued_unsent", {drain_queued(app_)}));
    app_.active_gate = UiGate::None;
    app_.gate_choice.reset();
    app_.run_started.reset();
    app_.phase_started.reset();
    settle_team_review(app_);
  }

  // The run or turn stopped on an error: its task failed and its live state ends.
  void mark_block_aborted(std::string reason) {
    // GateOpened clears run_started, so an abort after a gate is measured from build_started if
    // that is set. With neither set no bell rings.
    maybe_ring_bell(app_, app_.run_started ? app_.run_started : app_.build_started, now_);
    app_.aborted = true;
    close_running_task(app_, TaskStatus::Failed);
    app_.active_gate = UiGate::None;
    app_.gate_choice.reset();
    app_.run_started.reset();
    app_.phase_started.reset();
    app_.last_activity.reset();
    app_.agentic_in_flight = false;
    app_.tool_running = false;
    app_.install_running = false;
    app_.transient_notice.reset();
    clear_block_state(app_);
    push(ChatRole::System, std::move(reason));
    if (!app_.queued_messages.empty()) push(ChatRole::System, args("run.queued_dropped", {drain_queued(app_)}));
  }

  App& app_;
  Instant now_;
};

}  // namespace

// The groups are tried in order and the first hit wins, so output with both "command not found"
// and "mismatched types" is reported as a missing tool. "Module not found" passes the first test
// because has_bare_not_found skips it, and reaches the dependency hint. The phrases are lower
// case, so the output is lowered first.
std::string_view verify_failure_hint_key(std::string_view output) {
  const std::string lower = text::to_lower_ascii(output);
  if (contains_any(lower, {"command not found", "no such file"}) || has_bare_not_found(lower)) {
    return "verify.action.tool_missing";
  }
  if (contains_any(lower, {"cannot find module", "module not found", "unresolved import", "could not resolve"})) {
    return "verify.action.deps_missing";
  }
  if (contains_any(lower, {"type error", "ts(", "expected", "mismatched types"})) return "verify.action.type_error";
  return "verify.action.generic";
}

void apply_agent_event(App& app, events::EngineEvent event, Instant now) {
  // The event was taken by value, so the arms may empty it; the status line is then built from the
  // App alone.
  const bool rebuild = std::visit(RunEventArms(app, now), event);
  if (rebuild) pipeline_status_line(app, now);
}

}  // namespace tolvar::tui

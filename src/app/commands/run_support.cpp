/*
 * Holds the text side that the run commands share: the restart command, the lines for a run's
 * events, and the closing reports. During a run, `format_engine_event` is passed to the event pump
 * or the road surface and turns events into text. When a run ends, `print_road_end` picks the
 * report for the kind of ending, and the print helpers write head, artifacts and next steps.
 * `settle_run` comes after the report and throws when the ending counts as a failure, so the
 * report is visible first. Some reports read the workflow state again from disk for a slug, a
 * phase or a waiting gate.
 */
#include "app/commands/run_support.hpp"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "agent/pipeline/blocks.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/next_step.hpp"
#include "agent/team/domain.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/continue.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/ending_signals.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
namespace events = agent::events;
using agent::pipeline::PipelineOutcome;
using agent::state::Gate;
using agent::state::NextStep;
using agent::state::Phase;
using agent::state::shell_command;

// --- starting over a paused run ---------------------------------------------------

std::string shell_quoted(std::string_view text) {
  // Text made of these plain characters is returned unquoted. Empty text is not treated as plain,
  // because a bare empty word would vanish from the command; it becomes `''`.
  const bool bare = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:=@,+").find(c) != std::string_view::npos;
  });
  if (bare) return std::string(text);
  std::string quoted = "'";
  for (const char c : text) {
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: `it's` becomes `'it'\''s'`.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// Options are written only when they were given, and the free text comes last. Verb `run`, slug
// `my app` and text `-fix` give `tolvar run --force --slug 'my app' -- -fix`.
std::string forced_start_command(std::string_view verb, const StartWords& words) {
  std::string command = fmt::format("tolvar {} --force", verb);
  if (words.backend) command += fmt::format(" --backend {}", backend_arg_name(*words.backend));
  if (!words.slug.empty()) command += " --slug " + shell_quoted(words.slug);
  // The mode `guarded` is treated like an empty one and not spelled out.
  if (!words.mode.empty() && words.mode != "guarded") command += " --mode " + shell_quoted(words.mode);
  if (words.project_root) command += " --project-root " + shell_quoted(words.project_root->string());
  // Text that begins with a dash would be read as an option, and quoting does not prevent that;
  // the `--` ends the options first.
  if (words.text.starts_with('-')) command += " --";
  return command + " " + shell_quoted(words.text);
}

// Copies the viewed words into strings, so the request does not depend on the arguments staying
// alive. The root and the continuous flag are not filled in here; `run_pipeline_command` sets both
// itself.
agent::road::StartRequest start_request(agent::road::Lane lane, std::string_view verb, const StartWords& words) {
  agent::road::StartRequest request;
  request.lane = lane;
  request.text = std::string(words.text);
  request.slug = std::string(words.slug);
  request.backend = backend_name(words.backend);
  request.mode = std::string(words.mode);
  request.restart_command = forced_start_command(verb, words);
  return request;
}

// --- a run's events ---------------------------------------------------------------

namespace {

// An unknown or empty status gives a blank, so the brackets around it still print as `[ ]` and the
// steps stay aligned.
std::string_view status_glyph(std::string_view status) {
  if (status == "done") return "✓";
  if (status == "active") return "~";
  if (status == "blocked") return "!";
  return " ";
}

// Text pieces pass through unchanged with no newline added, so consecutive pieces join up. Tool
// uses, results and warnings end their own line, and other kinds give an empty string.
std::string format_stream(const runtime::StreamEvent& event) {
  using runtime::StreamEvent;
  if (const auto* text = std::get_if<StreamEvent::Text>(&event.value)) return text->text;
  if (const auto* tool = std::get_if<StreamEvent::ToolUse>(&event.value))
    return fmt::format("  ● [{}] {}\n", tool->name, text::truncate_chars(tool->summary, 100));
  if (const auto* result = std::get_if<StreamEvent::ToolResult>(&event.value)) {
    const std::string_view head = text::trim(text::truncate_chars(result->output, 100));
    // Output that is blank within its first 100 characters prints nothing, not even the tag.
    if (head.empty()) return {};
    // Output of several lines stays under its tag: each further line is
    // indented to where the first one's text starts.
    const std::string tag = fmt::format("    [{}] ", result->ok ? "ok" : "fail");
    // The indent follows the tag's length. `    [ok] ` has 9 characters and `    [fail] ` has 11,
    // so further lines start at column 9 or 11, counted from zero.
    std::string printed = tag;
    bool first = true;
    text::for_each_line(head, [&](std::string_view piece) {
      if (!first) printed += "\n" + std::string(tag.size(), ' ');
      printed += text::trim_end(piece);
      first = false;
    });
    return printed + "\n";
  }
  if (const auto* warning = std::get_if<StreamEvent::Warning>(&event.value))
    return fmt::format("  [warn] {}\n", warning->text);
  return {};
}

// Visitor with one overload for each event that prints something. An exact overload is preferred
// to the template at the end, which catches the rest. A new event type therefore compiles without
// a change here and stays silent until it gets an overload.
struct EventFormatter {
  EventStyle style;
  // The catalog text under `key`, filled, as one line of its own.
  static std::string line(std::string_view key, std::initializer_list<std::string_view> args) {
    return i18n::t_args(key, args) + "\n";
  }
  std::string operator()(const events::RunStarted& e) const { return line("run_line.pipeline_started", {e.slug}); }
  std::string operator()(const events::PhaseStarted& e) const {
    return line("run_line.phase", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::ArtifactWritten& e) const {
    return fmt::format("  [ok] {} → {}\n", agent::state::phase_name(e.phase), e.path);
  }
  std::string operator()(const events::PhaseCompleted& e) const {
    return line("run_line.phase_complete", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::GateOpened& e) const {
    // With automatic approval the user has nothing to type, so the line that names the `continue`
    // command is dropped.
    if (style.gates_approved_automatically) return {};
    return "\n" + line("run_line.gate_opened", {agent::state::gate_name(e.gate), shell_command(NextStep::Continue)});
  }
  std::string operator()(const events::BlockComplete& e) const {
    return line("run_line.block_complete", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::VerifySkipped& e) const {
    return line("run_line.verify_skipped", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::VerifyPassed& e) const {
    return line("run_line.verify_ok", {agent::state::phase_name(e.phase), std::to_string(e.elapsed_ms)});
  }
  std::string operator()(const events::VerifyFailed& e) const {
    return line("run_line.verify_failed", {agent::state::phase_name(e.phase)});
  }
  std::string operator()(const events::HostOutput& e) const {
    return fmt::format("  │ [{}] {}\n", agent::state::phase_type_name(e.phase), e.line);
  }
  std::string operator()(const events::Log& e) const { return fmt::format("  {}\n", e.text); }
  std::string operator()(const events::Stream& e) const { return format_stream(e.event); }
  std::string operator()(const events::IntentDecided& e) const {
    // The catalog text has a place for the team, and an empty string fills it when no team was
    // chosen.
    const std::string team =
        e.team.empty() ? std::string() : i18n::t_args("run_line.intent_team", {fmt::format("{}", fmt::join(e.team, ", "))});
    return line("run_line.intent", {e.intent_class, e.depth, team, e.reason});
  }
  std::string operator()(const events::PlanPosted& e) const {
    std::string text = line("run_line.plan", {std::to_string(e.done), std::to_string(e.total)});
    for (std::size_t i = 0; i < e.steps.size(); ++i) {
      // Steps and statuses are matched by position. If there are fewer statuses than steps, the
      // remaining steps show the blank mark instead of reading past the end.
      const std::string_view status = i < e.statuses.size() ? std::string_view(e.statuses[i]) : std::string_view();
      text += fmt::format("    [{}] {}\n", status_glyph(status), e.steps[i]);
    }
    return text;
  }
  std::string operator()(const events::PlanStepStatus& e) const {
    return fmt::format("  [{}] {} {}\n", status_glyph(e.status), e.id, e.title);
  }
  std::string operator()(const events::CriticVerdict& e) const {
    // Tested before `accepts`, so a critic that did not review is reported as such whatever the
    // other fields say.
    if (e.not_reviewed)
      return line("run_line.critic_not_reviewed", {e.role, agent::state::not_reviewed_text(*e.not_reviewed)});
    if (e.accepts) return line("run_line.critic_accepts", {e.role});
    // The line gives the number of blocking points but quotes just the first. Calling `front()` on
    // an empty list is undefined, hence the test.
    std::string text = line("run_line.critic_must_fix", {e.role, std::to_string(e.blocking.size()),
                                                         e.blocking.empty() ? std::string_view() : e.blocking.front()});
    // Only the first remediation is shown, and a blank one adds no line.
    if (!e.remediation.empty()) {
      const std::string_view fix = text::trim(e.remediation.front());
      if (!fix.empty()) text += line("run_line.critic_fix", {fix});
    }
    return text;
  }
  // Token usage, verification started, subtask progress, status lines and the
  // rest show nothing on the command line.
  template <class Other>
  std::string operator()(const Other&) const {
    return {};
  }
};

}  // namespace

// An empty result means the event has nothing to show on the command line.
std::string format_engine_event(const events::EngineEvent& event, EventStyle style) {
  return std::visit(EventFormatter{style}, event);
}

std::unique_ptr<EventPump> spawn_event_pump(agent::pipeline::AgentRunner& runner, std::ostream& err,
                                            EventStyle style) {
  return agent::road::spawn_event_pump(runner, err, &format_engine_event, style);
}

// Hands the road the same formatter the pump above uses, so events read alike whichever way a
// command starts its run.
agent::road::RoadSurface road_surface(const BaseServices& services, const PausedRunPolicy& paused) {
  return agent::road::RoadSurface{services, paused, &format_engine_event};
}

// --- the closing reports -----------------------------------------------------------

namespace {

// Shortens paths that lie inside the root: with root `/w`, `/w/output/a.md` shows as
// `output/a.md`, while `/x/a.md` would begin with `..` and is shown in full, as is the root
// itself. The comparison works on the text of the paths, so the file need not exist and symbolic
// links are not resolved.
std::string shown_path(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  if (!relative.empty() && path.is_absolute() == root.is_absolute()) {
    const auto first = relative.begin();
    if (first != relative.end() && *first != ".." && relative != ".") return relative.string();
  }
  return path.string();
}

// The full stop is added here, so a headline has to arrive without one; otherwise the line ends in
// two.
void print_head(std::ostream& out, const fs::path& root, std::string_view label, std::string_view headline) {
  out << "Tolvar — " << headline << i18n::t("run_end.full_stop") << "\n";
  out << i18n::t_args("run_end.workspace", {root.string()}) << "\n";
  out << i18n::t_args("run_end.runtime", {label}) << "\n";
}

// Paths from the outcome's groups are gathered first, because the choice between a heading and the
// "none" line depends on the whole list.
void print_artifacts(std::ostream& out, const fs::path& root, const PipelineOutcome& outcome) {
  std::vector<std::string> shown;
  for (const auto& group : outcome.outcomes) {
    for (const auto& artifact : group.artifacts) shown.push_back(shown_path(root, artifact));
  }
  // A heading over nothing reads as a list that failed to print.
  if (shown.empty()) {
    out << i18n::t("run_end.no_artifacts") << "\n";
    return;
  }
  out << i18n::t("run_end.artifacts") << "\n";
  for (const std::string& path : shown) out << fmt::format("    - {}\n", path);
}

// A waiting gate comes before an ending record: a paused run is called paused even when an ending
// was passed along.
std::string summary_headline(const PipelineOutcome& outcome, const std::optional<RunOutcome>& ending) {
  if (outcome.gate) return std::string(i18n::t("run_end.paused"));
  if (ending) return agent::road::outcome_headline(*ending);
  // No ending record: nothing judged this run, so it is not called complete.
  return std::string(i18n::t("road.headline_not_checked"));
}

// Whether the clarify step left questions to answer in `output/<slug>-clarify.md`.
bool has_clarify_questions(const fs::path& root, std::string_view slug) {
  // An absent file and one with nothing but blanks both count as no questions.
  const auto text = files::read_regular_text(root / "output" / (std::string(slug) + "-clarify.md"));
  return text && !text::trim(*text).empty();
}

std::string recorded_slug(const fs::path& root) {
  const auto state = agent::state::read_workflow_state(root);
  return state ? state->slug : std::string();
}

// A next-step line: the text with the step's command in it.
std::string step_line(std::string_view key, NextStep step) { return i18n::t_args(key, {shell_command(step)}); }

// Prints what the user can do at a waiting gate. The output opens with a newline, which callers
// count on. Only the clarify case uses the root and the slug, to find the questions file.
void print_gate_next_steps(std::ostream& out, const fs::path& root, Gate gate, std::string_view slug) {
  switch (gate) {
    case Gate::Clarify: {
      // A caller without a slug gets the recorded one. If that is empty too, no file name can be
      // formed and the text for "no questions" is used.
      const std::string name = slug.empty() ? recorded_slug(root) : std::string(slug);
      if (!name.empty() && has_clarify_questions(root, name)) {
        // The answers are read from their own file when the gate is approved.
        // Both placeholders are the slug, so the texts may name the files in either order.
        out << "\n" << i18n::t_args("run_end.clarify_answer", {name, name}) << "\n";
        out << step_line("run_end.clarify_continue", NextStep::Continue) << "\n"
            << step_line("run_end.clarify_revise", NextStep::Revise) << "\n";
        return;
      }
      out << "\n" << i18n::t("run_end.no_questions") << "\n";
      out << step_line("run_end.no_questions_continue", NextStep::Continue) << "\n"
          << step_line("run_end.no_questions_revise", NextStep::Revise) << "\n";
      return;
    }
    case Gate::DocsConfirm:
      out << "\n" << i18n::t("run_end.docs_review") << "\n";
      out << step_line("run_end.docs_continue", NextStep::Continue) << "\n"
          << step_line("run_end.gate_revise", NextStep::Revise) << "\n";
      return;
    case Gate::PreviewConfirm:
      out << "\n" << i18n::t("run_end.preview_review") << "\n";
      out << step_line("run_end.preview_continue", NextStep::Continue) << "\n"
          << step_line("run_end.gate_revise", NextStep::Revise) << "\n";
      return;
  }
}

// The gate's steps replace the ending's lines, they are not printed together. With neither a gate
// nor an ending, nothing is added.
void print_next_steps(std::ostream& out, const fs::path& root, const PipelineOutcome& outcome,
                      const std::optional<RunOutcome>& ending, std::string_view slug) {
  if (outcome.gate) {
    print_gate_next_steps(out, root, *outcome.gate, slug);
    return;
  }
  if (ending) print_outcome_lines(out, *ending);
}

}  // namespace

void print_outcome_lines(std::ostream& out, const RunOutcome& ending) {
  out << "\n";
  for (const std::string& line : agent::road::outcome_lines(ending)) out << line << "\n";
}

// Does nothing when the ending yields no error. Otherwise it throws, so callers must have printed
// and flushed their report by then.
void settle_run(const RunOutcome& ending, std::string_view command) {
  if (const auto failure = agent::road::outcome_error(ending, command)) throw Error(*failure);
}

void print_run_summary(std::ostream& out, const fs::path& root, std::string_view label,
                       const PipelineOutcome& outcome, const std::optional<RunOutcome>& ending,
                       std::string_view slug) {
  // The summary always follows the order head, phase line, artifacts, next steps. An outcome
  // without a gate compares unequal to `Gate::Clarify` and takes the second form of the phase
  // line, with the "no gate" text.
  print_head(out, root, label, summary_headline(outcome, ending));
  if (outcome.gate == Gate::Clarify) {
    // The clarify gate stands before research: research has not run yet.
    out << i18n::t_args("run_end.paused_before",
                        {agent::state::gate_name(Gate::Clarify), agent::state::phase_name(outcome.phase)})
        << "\n";
  } else {
    out << i18n::t_args("run_end.final_phase_gate",
                        {agent::state::phase_name(outcome.phase),
                         outcome.gate ? agent::state::gate_name(*outcome.gate) : i18n::t("run_end.no_gate")})
        << "\n";
  }
  print_artifacts(out, root, outcome);
  print_next_steps(out, root, outcome, ending, slug);
  out.flush();
}

void print_workspace_summary(std::ostream& out, const fs::path& root, std::string_view label,
                             std::string_view headline, const PipelineOutcome& outcome,
                             const std::optional<RunOutcome>& ending) {
  // A lane whose gate did not pass is not complete, whatever its caller calls it.
  const bool passed = !ending || ending->passed();
  // The caller's headline is used when there is no ending or a passed one. `passed` is false only
  // if an ending exists, so reading `*ending` here and below is valid.
  print_head(out, root, label, passed ? std::string(headline) : agent::road::outcome_headline(*ending));
  out << i18n::t_args("run_end.final_phase", {agent::state::phase_name(outcome.phase)}) << "\n";
  print_artifacts(out, root, outcome);
  if (!passed) print_outcome_lines(out, *ending);
  out.flush();
}

// Derives the ending from the gate result stored in the outcome. Without one the ending stays
// empty and the caller's headline is printed as given; `run_redo_command` comes in this way.
void print_workspace_summary(std::ostream& out, const fs::path& root, std::string_view label,
                             std::string_view headline, const PipelineOutcome& outcome) {
  std::optional<RunOutcome> ending;
  if (outcome.quality) ending = agent::road::gate_outcome(*outcome.quality, false);
  print_workspace_summary(out, root, label, headline, outcome, ending);
}

// The same phase can mean two things: with a gate set the run is waiting for the documents to be
// confirmed, without one the lane ended there.
bool is_documents_lane_end(const PipelineOutcome& outcome) {
  return !outcome.gate && outcome.phase == Phase::DocsConfirm;
}

namespace {

// A lane that ended without delivering: the documents lane, or one that
// skipped the delivery phase and wrote no proof pack.
bool is_lean_lane_end(const PipelineOutcome& outcome) {
  return is_documents_lane_end(outcome) || (!outcome.gate && outcome.delivery_skipped);
}

}  // namespace

// Tells the user how the run on disk stands, in order of precedence: waiting at a gate, complete,
// or stopped inside a phase. Without a recorded state nothing is printed.
void print_recorded_next_steps(std::ostream& out, const fs::path& root) {
  const auto state = agent::state::read_workflow_state(root);
  if (!state) return;
  if (const auto gate = paused_gate(*state)) {
    // No newline is written here, since `print_gate_next_steps` starts with one.
    out << "\n" << i18n::t_args("run_end.still_waits", {agent::state::gate_name(*gate)});
    print_gate_next_steps(out, root, *gate, state->slug);
    out.flush();
    return;
  }
  if (is_complete_run(*state)) {
    out << "\n" << i18n::t("run_end.nothing_to_continue") << "\n"
        << step_line("run_end.refresh_report", NextStep::RefreshReport) << "\n";
    out.flush();
    return;
  }
  // The gate check serves as a trial: what matters is whether it throws, so its messages go to a
  // stream that is dropped and its result is ignored.
  std::ostringstream ignored;
  try {
    (void)approve_active_gate(*state, ignored);
  } catch (const std::exception&) {
    return;  // `continue` could not pick this run up: no step to offer
  }
  out << "\n" << i18n::t_args("run_end.stopped_inside", {state->phase}) << "\n  "
      << shell_command(NextStep::Continue) << "\n";
  out.flush();
}

void print_runner_report(std::ostream& out, const fs::path& root, std::string_view label,
                         const PipelineOutcome& outcome, const std::optional<RunOutcome>& ending,
                         std::string_view slug) {
  // A lane without delivery gets the shorter workspace summary, where a missing delivery is not
  // presented as an unfinished phase. Runs waiting at a gate do not match and go on to the full
  // summary.
  if (is_lean_lane_end(outcome)) {
    print_workspace_summary(out, root, label, i18n::t("continuous.lean_complete"), outcome, ending);
    return;
  }
  print_run_summary(out, root, label, outcome, ending, slug);
}

// Reports how a session of blocks ended. A stop is printed directly. For the other cases a
// `PipelineOutcome` is put together from the few facts known, so that the common summaries can
// print it.
void print_continuous_outcome(std::ostream& out, const fs::path& root, std::string_view label,
                              std::string_view requirement, const BlockOutcome& outcome,
                              const std::optional<RunOutcome>& ending) {
  // The phases are worked out again from the requirement text, so the caller must pass the text of
  // the run being reported; it decides the final phase shown and whether delivery was part of the
  // lane.
  const std::vector<Phase> lane = agent::team::classify_domain(requirement).phases;
  if (const auto* stopped = std::get_if<block_outcome::Stopped>(&outcome)) {
    out << i18n::t_args("continuous.hardstop_report", {stopped->reason}) << "\n";
    out << i18n::t_args("run_end.workspace", {root.string()}) << "\n";
    out << i18n::t_args("run_end.runtime", {label}) << "\n";
    // A hard stop may come without an ending record; then the reason, workspace and runtime are
    // the whole report.
    if (ending) print_outcome_lines(out, *ending);
    out.flush();
    return;
  }
  PipelineOutcome shown;
  if (std::holds_alternative<block_outcome::PlanSkipped>(outcome)) {
    // Nothing was built or delivered: the workspace as it stands, at the
    // phase the run last recorded.
    if (const auto recorded = agent::state::read_workflow_state(root)) {
      // A recorded phase name that does not parse leaves the default phase of `shown` in place.
      if (const auto phase = agent::state::phase_from_name(recorded->phase)) shown.phase = *phase;
    }
    // `print_head` adds a full stop, so the one in the catalog text is taken off first. The
    // Chinese stop takes several bytes in UTF-8, so its full length is cut; `pop_back` would
    // remove one byte and leave a broken character.
    std::string headline(i18n::t("continuous.plan_mode_skip"));
    // The head line ends in its own full stop.
    if (headline.ends_with("。")) headline.resize(headline.size() - std::string_view("。").size());
    else if (headline.ends_with('.')) headline.pop_back();
    print_workspace_summary(out, root, label, headline, shown);
    return;
  }
  if (const auto* paused = std::get_if<block_outcome::Paused>(&outcome)) {
    shown.gate = paused->gate;
    // A clarify pause is paired with `Research`, the phase the gate stands in front of, because
    // the summary words that case as "paused before". The other two gates have a phase of the same
    // name.
    shown.phase = paused->gate == Gate::Clarify       ? Phase::Research
                  : paused->gate == Gate::DocsConfirm ? Phase::DocsConfirm
                                                      : Phase::PreviewConfirm;
    print_run_summary(out, root, label, shown, std::nullopt);
    return;
  }
  // An empty lane is read as the full pipeline, so it ends in delivery, and the `delivers` test
  // below treats it the same way.
  shown.phase = lane.empty() ? Phase::Delivery : lane.back();
  // Only a finished lane carries a quality result; for other outcomes `shown.quality` keeps its
  // default.
  if (const auto* finished = std::get_if<block_outcome::LaneFinished>(&outcome)) shown.quality = finished->quality;
  const bool delivers = lane.empty() || std::find(lane.begin(), lane.end(), Phase::Delivery) != lane.end();
  if (!delivers) {
    print_workspace_summary(out, root, label, i18n::t("continuous.lean_complete"), shown, ending);
    return;
  }
  print_run_summary(out, root, label, shown, ending);
}

namespace {

namespace road_end = agent::road::road_end;

// The director's closing report: its verdict or stop, the workspace, the
// runtime and the ending's lines.
void print_director_end(std::ostream& out, const fs::path& root, std::string_view label, const RunOutcome& ending) {
  // Chooses the first line from three cases. A passed ending wins, then a halted one gives its
  // reason, and what is left gets the headline of its outcome.
  if (ending.passed()) out << i18n::t("director.run_done") << "\n";
  else if (ending.halted) out << i18n::t_args("continuous.hardstop_report", {ending.reason}) << "\n";
  else out << "Tolvar — " << agent::road::outcome_headline(ending) << i18n::t("run_end.full_stop") << "\n";
  out << i18n::t_args("run_end.workspace", {root.string()}) << "\n" << i18n::t_args("run_end.runtime", {label}) << "\n";
  print_outcome_lines(out, ending);
  out.flush();
}

}  // namespace

// Last step of a command that went through the road: prints the report for the kind of ending,
// then settles it. A failed ending leaves as an `Error` that names the command, so a normal return
// means success or a run stopped by a signal.
int print_road_end(const agent::road::RoadEnd& end, CommandStreams io, std::string_view command) {
  // A run a signal stopped has not ended: no verdict, no next steps; the
  // signal's note says it stopped and what resumes it.
  if (platform::ending_signal() != 0) return kExitSuccess;
  // Points at the optional ending inside whichever kind matched, and `end` outlives it. It takes
  // two tests later: whether a kind set the pointer, and whether that kind holds an ending at all.
  const std::optional<RunOutcome>* ending = nullptr;
  if (const auto* runner = std::get_if<road_end::Runner>(&end.kind)) {
    print_runner_report(io.out, end.root, end.label, runner->outcome, runner->ending, runner->slug);
    ending = &runner->ending;
  } else if (const auto* light = std::get_if<road_end::Light>(&end.kind)) {
    print_workspace_summary(io.out, end.root, end.label, i18n::t("run_end.lightweight_complete"), light->outcome,
                            light->ending);
    ending = &light->ending;
  } else if (const auto* blocks = std::get_if<road_end::Blocks>(&end.kind)) {
    print_continuous_outcome(io.out, end.root, end.label, blocks->requirement, blocks->outcome, blocks->ending);
    ending = &blocks->ending;
  } else if (const auto* director = std::get_if<road_end::Director>(&end.kind)) {
    print_director_end(io.out, end.root, end.label, director->ending);
    // The director's ending is not optional, so it is settled on the spot; `ending` stays null
    // here and the common check below does not settle it twice.
    settle_run(director->ending, command);
  }
  // Runs after the reports above have been printed and flushed. A paused run without an ending
  // record passes through and returns success.
  if (ending && *ending) settle_run(**ending, command);
  return kExitSuccess;
}

}  // namespace tolvar::app::commands

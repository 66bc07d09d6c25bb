/*
 * Carries a director goal from the run lock to one final outcome, by two roads: a background task
 * that opens its own session and reports through a callback, and a build that borrows the caller's
 * session and returns its outcome. Both take the lock first, note the branch, write a fresh state
 * record, and only then hand a SessionRun to drive_goal. The background road reads the stored
 * session id before that write, because the new record replaces the one holding it. Each road then
 * translates the ScheduleOutcome variant into its own result type, and the lock goes when the
 * function is left.
 */
#include "agent/director/goal_run.hpp"

#include <exception>
#include <utility>

#include "agent/director/goal.hpp"
#include "agent/director/scheduler.hpp"
#include "agent/events/engine_event.hpp"
#include "agent/phases/firmware.hpp"
#include "agent/phases/personas.hpp"
#include "agent/phases/request_classify.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/run_control.hpp"
#include "agent/pipeline/worker_errors.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/plan/plan_sync.hpp"
#include "agent/plan/schedule.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/session/session_run.hpp"
#include "agent/session/zero_source.hpp"
#include "agent/state/artifact_versions.hpp"
#include "agent/state/gates.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "runtime/errors.hpp"

namespace tolvar::agent::director {

namespace {

using host::session::BaseSession;
using host::session::SessionError;

constexpr std::string_view kSpecVersion = "TOLVAR_HOST_SPEC_V1";
// Stands after the goal frame and after the firmware, so a first turn with both reads frame,
// separator, firmware, separator, request.
constexpr std::string_view kFrameSeparator = "\n\n---\n\n";

// Asks for the whole of the requirement, built to go live, in both frames.
constexpr std::string_view kQualityClause =
    "做到**商业级、完整可用**:实现需求里的**每一个**功能/路由/验收点(不是子集、不是演示版);每条交互都有真实的加载/空/"
    "错误/边界处理;用真实的数据流与接口对接,**绝不**交 demo、占位、Lorem、mock-only 或带 TODO "
    "的半成品。把它当成要直接上线给真实用户用的产品来写。";

// Both wordings carry the same quality clause and end in the separator, so the result can be put
// straight in front of a turn. The persistent form opens with `/goal`, which stays at the very
// start of the turn only while nothing is placed before the frame.
std::string goal_frame(std::string_view goal, bool persistent_goal) {
  // Trimmed so that blank space around the goal does not land inside the quotation marks. An empty
  // goal is not refused here; it gives empty quotes.
  const std::string trimmed(text::trim(goal));
  std::string frame;
  if (persistent_goal) {
    frame = "/goal 完成「" + trimmed + "」这个目标。你是项目总监,带领你的团队把它做出来 —— 自己决定计划、引入哪些角色、用多少流程。";
    frame += kQualityClause;
    frame += "这个目标的全部任务做完、运行/构建与质量校验通过之前不要停下;声明完成前再核对一遍有没有遗漏。";
  } else {
    frame = "这是一个持续目标:完成「" + trimmed + "」。你是项目总监,带领团队把它做到底 —— 自己决定计划与角色编排。";
    frame += kQualityClause;
    frame += "做完每一项、运行/构建与质量校验通过之前不要停;声明完成前再核对一遍这个目标有没有遗漏。";
  }
  frame += kFrameSeparator;
  return frame;
}

// Only the exact value 1 switches the frame off: unset, empty, 0 or true all leave it on.
bool goal_mode_switched_off() { return env::get("TOLVAR_NO_GOAL_MODE").value_or("") == "1"; }

// An id of nothing but blanks counts as no id, so no resume is tried with it. The trim is only for
// that test: the id is returned as it was stored.
std::optional<std::string> stored_session_id(const std::filesystem::path& root) {
  const auto state = state::read_workflow_state(root);
  if (!state || !state->base_session_id || text::trim(*state->base_session_id).empty()) return std::nullopt;
  return state->base_session_id;
}

// Builds the record from nothing instead of editing the stored one, so a field not set here has
// its default and not a value of the earlier run. The resume id goes in at once, so a run that
// dies before its session opens still leaves the conversation on record.
state::WorkflowState first_state(const pipeline::AgentRunner& context, const std::optional<std::string>& resume_id,
                                 std::string_view note_prefix) {
  state::WorkflowState state;
  state.phase = "research";
  state.slug = quality::resolve_slug(context);
  state.requirement = context.requirement;
  state.last_transition_at = timefmt::utc_now();
  // The prefix must bring its own trailing space, since the backend name is joined on directly.
  state.note = std::string(note_prefix) + context.backend;
  state.backend = context.backend;
  state.base_session_id = resume_id;
  state.spec_version = std::string(kSpecVersion);
  // A new run records its own tier, never the one of the run before it.
  state.mode = std::string(state::trust_mode_name(context.trust));
  return state;
}

// Returns nothing, so a caller cannot tell whether the record reached the disk and must not rely
// on it later in the run.
void save_state_quietly(const std::filesystem::path& root, const state::WorkflowState& state) {
  try {
    state::save_workflow_state(root, state);
  } catch (const std::exception&) {
    // The record helps a later resume; the run itself goes on without it.
  }
}

// An empty result means that no saved plan was found and nothing was shown; any other result is
// what driving the plan came to. The route, the checklist and the notice go out before the first
// step is driven, so the view has the steps before their states change.
std::optional<ScheduleOutcome> resume_saved_plan(const session::SessionRun& run, const phases::RoutePlan& route) {
  // The saved plan comes back with any step a killed run left `active` set
  // pending again: under the run lock no other driver can hold it.
  std::optional<plan::Plan> plan = plan::detect_changed_artifacts(run.context.project_root);
  if (!plan) return std::nullopt;
  emit_route_event(run, route);
  run.sink().emit(plan::plan_posted_event(plan->steps));
  std::size_t done = 0;
  // Only Done counts: a plan of five steps with two Done is announced with 2 and 5, whatever the
  // states of the other three.
  for (const plan::PlanStep& step : plan->steps) done += step.status == plan::StepStatus::Done ? 1 : 0;
  run.notice(i18n::t_args("continue.resuming_plan", {std::to_string(done), std::to_string(plan->steps.size())}));
  // The copy gets a deadline of its own for the resumed plan. The caller's run keeps its earlier
  // one, and a later fall back to drive_goal still goes by that.
  session::SessionRun scoped = run;
  scoped.deadline = session::run_deadline(run.clock);
  return drive_plan_steps(scoped, route, *plan);
}

}  // namespace

// Used for the log line of the background run and for the stop reason of the command line, so both
// word the same result alike.
std::string build_not_passed_text(std::string_view why) {
  return i18n::t_args("director.build_not_passed", {why});
}

// The lambdas capture nothing, so the openers can be copied and kept freely. Mind the argument
// order: the host functions take the firmware first, and the resume id sits between the model and
// the approval flag.
SessionOpeners real_session_openers() {
  SessionOpeners openers;
  openers.open = [](const pipeline::AgentRunner& context, const std::optional<std::string>& firmware,
                    bool auto_approve) {
    return host::session::session_for(firmware, context.backend, context.project_root, context.model, auto_approve);
  };
  openers.resume = [](const pipeline::AgentRunner& context, const std::optional<std::string>& firmware,
                      const std::string& id, bool auto_approve) {
    return host::session::resume_session(firmware, context.backend, context.project_root, context.model, id,
                                         auto_approve);
  };
  return openers;
}

// With firmware F and text T, a backend other than claude-code gets F, the separator, then T. The
// name is compared exactly, and only a missing firmware is skipped: an empty one would still put a
// separator at the head, which is why run_director_goal resets a blank one first.
std::string with_firmware(const std::optional<std::string>& firmware, std::string_view backend, std::string text) {
  if (!firmware || backend == "claude-code") return text;
  return *firmware + std::string(kFrameSeparator) + text;
}

// Builds the text from the inside out: the directive sized to the requirement, the history around
// it, the firmware before that, and the goal frame at the very front.
std::string first_turn_text(const GoalRunRequest& request, const std::optional<std::string>& firmware) {
  const pipeline::AgentRunner& context = request.context;
  const std::string directive = phases::director_build_directive(
      context.requirement, quality::classify_requirement_scale(context.requirement));
  const std::string turn_request =
      host::session::build_request_with_history(request.history, context.requirement, directive);
  std::string text = with_firmware(firmware, context.backend, turn_request);
  // A backend for which no driver is found gets its text without a frame, and no error is raised.
  if (request.goal_mode && !goal_mode_switched_off()) {
    if (auto driver = host::driver_for(context.backend))
      text = goal_frame(context.requirement, driver->capabilities().persistent_goal) + text;
  }
  return text;
}

// A failure to take the lock or to open a session logs an aborted block, reports GoalFailed and
// returns at once. Past that point the session is ended before the result is reported. The request
// is held by value, and `context` and `root` refer into it for the length of the call.
void run_director_goal(GoalRunRequest request, const std::function<void(GoalTurnResult)>& report,
                       const platform::Clock& clock, const SessionOpeners& openers, std::stop_token stop) {
  const pipeline::AgentRunner& context = request.context;
  const std::filesystem::path& root = context.project_root;

  // The optional lets the lock be taken inside the try block and still be held to the end of the
  // function. It is declared before the session, so it is destroyed after it: no other run can
  // take the workspace while this session is still being torn down.
  std::optional<state::RunLock> lock;
  try {
    lock.emplace(state::acquire_run_lock(root));
  } catch (const std::exception& error) {
    context.events.emit(events::block_aborted_log(pipeline::localize_worker_error(error, context.backend)));
    report(GoalFailed{pipeline::describe_pipeline_start_error(error)});
    return;
  }

  pipeline::note_branch_isolated(context);
  // Must come before the save below, which overwrites the record this id is read from. Without a
  // resume request the new record holds no id until the session names one.
  const std::optional<std::string> resume_id = request.resume ? stored_session_id(root) : std::nullopt;
  state::WorkflowState state = first_state(context, resume_id, "Started director build (TUI) with ");
  save_state_quietly(root, state);

  const phases::RoutePlan route = request.route ? *request.route : phases::classify_request_scope(context.requirement);
  std::optional<std::string> firmware = phases::compose_firmware(root, context.requirement, route);
  // Blank firmware becomes none, so that the openers and with_firmware both treat it as missing.
  if (firmware && text::trim(*firmware).empty()) firmware.reset();

  std::unique_ptr<BaseSession> session;
  if (resume_id) {
    try {
      session = openers.resume(context, firmware, *resume_id, request.auto_approve);
    } catch (const std::exception&) {
      // The saved conversation is gone or the base cannot resume: start afresh.
    }
  }
  // Reached with no session both when no resume was tried and when the resume threw.
  if (!session) {
    try {
      session = openers.open(context, firmware, request.auto_approve);
    } catch (const std::exception& error) {
      const std::string message = i18n::t_args("continuous.tui_session_unavailable", {error.what()});
      context.events.emit(events::block_aborted_log(message));
      report(GoalFailed{message});
      return;
    }
  }
  // If the resume of a1 failed and the fresh session calls itself b2, the record is rewritten with
  // b2, so that a later resume finds the conversation that is really in use. A session that names
  // no id leaves the record as it is.
  if (const auto id = session->session_id(); id && !text::trim(*id).empty() && id != state.base_session_id) {
    state.base_session_id = id;
    save_state_quietly(root, state);
  }

  const session::SessionRun run{context, *session, clock, session::run_deadline(clock), stop};
  // Composed on a resume as well, because the saved plan may be missing or may not complete, and
  // drive_goal then needs it.
  std::string text = first_turn_text(request, firmware);

  std::optional<ScheduleOutcome> outcome;
  try {
    if (request.resume) {
      outcome = resume_saved_plan(run, route);
      // Only a completed resume stands. A Failed or Unavailable one is dropped, and the goal is
      // dispatched from its first turn on the same session.
      if (outcome && !std::holds_alternative<Completed>(*outcome)) outcome.reset();
    }
    if (!outcome) outcome = drive_goal(run, std::move(text), route);
  } catch (const runtime::RuntimeError& error) {
    // A cancellation leaves `outcome` empty, which the next check takes as a dropped task; every
    // other kind goes on to the caller.
    if (error.kind() != runtime::RuntimeError::Kind::Cancelled) throw;
  }
  // Also guards the dereferences below, since a cancellation can leave `outcome` empty without a
  // stop request.
  if (stop.stop_requested() || !outcome) return;  // the UI dropped the task: no end, no result
  session->end();
  if (const auto* failed = std::get_if<Failed>(&*outcome)) {
    context.events.emit(events::block_aborted_log(failed->message));
    report(GoalFailed{failed->message});
    return;
  }
  std::string reply;
  std::optional<std::string> not_passed;
  std::optional<team::Recipe> recipe;
  if (const auto* done = std::get_if<Completed>(&*outcome)) {
    reply = done->reply;
    not_passed = done->not_passed;
    recipe = done->recipe;
    // The reply is the base's word; what the checks found is the run's.
    if (not_passed) context.events.emit(events::Log{build_not_passed_text(*not_passed)});
  }
  // Reads the reply before the next line moves it away, and logs before the report so that the
  // report stays the last message. The warning does not alter the result.
  if (auto warning = session::zero_source_claim_warning(root, reply)) context.events.emit(events::Log{*warning});
  report(GoalFinished{std::move(reply), std::move(not_passed), std::move(recipe)});
}

// The session is only borrowed: it is not ended here on any path. Errors from taking the lock or
// from drive_goal are not caught and reach the caller.
DirectorBuildOutcome run_director_build(BaseSession& session, const pipeline::AgentRunner& context,
                                        const phases::RoutePlan& route, std::string goal_text,
                                        const platform::Clock& clock, std::stop_token stop) {
  state::RunLock lock = state::acquire_run_lock(context.project_root);
  pipeline::note_branch_isolated(context);
  // A fresh record, so later phase records carry this run's requirement and
  // slug rather than an older run's.
  save_state_quietly(context.project_root, first_state(context, std::nullopt, "Started director build (CLI) with "));

  const session::SessionRun run{context, session, clock, session::run_deadline(clock), stop};
  ScheduleOutcome outcome = drive_goal(run, std::move(goal_text), route);
  if (const auto* failed = std::get_if<Failed>(&outcome)) return BuildStopped{failed->message};
  if (const auto* done = std::get_if<Completed>(&outcome)) {
    // A claimed build that left no real source file is the plainest of
    // failures: it is named before whatever the checks found of it.
    if (state::claims_change(done->reply) && quality::project_code_files(context.project_root).empty())
      return BuildStopped{std::string(i18n::t("director.no_source_hardstop"))};
    if (done->not_passed) return BuildStopped{build_not_passed_text(*done->not_passed)};
    // The line above has returned for a build that did not pass, so a GoalFinished from this
    // function has no `not_passed`.
    return GoalFinished{done->reply, std::nullopt, done->recipe};
  }
  // Unavailable is the one alternative left here, so the get cannot throw. A fourth alternative in
  // ScheduleOutcome would break that.
  return BuildStopped{std::get<Unavailable>(outcome).reply};
}

}  // namespace tolvar::agent::director

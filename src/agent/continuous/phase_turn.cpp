#include "agent/continuous/phase_turn.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "agent/continuous/phase_progress.hpp"
#include "agent/pipeline/rules_watch.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/session/approval_decision.hpp"
#include "agent/session/tool_governance.hpp"
#include "agent/session/turn_drain.hpp"
#include "agent/state/continuous.hpp"
#include "agent/state/run_rules.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::continuous {

namespace {

namespace ev = host::session::event;
using session::SessionRun;

constexpr std::string_view kEndedMidTurn = "session ended mid-turn";

// The deadline stops the turn as done: the base is told to stop (its turn's
// end drained, so the next phase's turn is not cut short by it) and the
// driver goes on with what is on disk.
std::optional<std::string> budget_stop(const SessionRun& run, std::string_view notice) {
  session::interrupt_and_drain(run.session, run.clock);
  run.notice(std::string(notice));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> run_phase_turn(const SessionRun& run, state::Phase phase, std::string directive,
                                          session::IdleWindows windows) {
  try {
    run.session.send_turn(directive);
  } catch (const host::session::SessionError& error) {
    return fmt::format("send_turn: {}", error.what());
  }
  const governance::GovernancePolicy& policy = state::run_rules(run.context).policy();
  bool tool_in_flight = false;

  for (;;) {
    if (run.stop.stop_requested()) {
      // The caller is giving the session up: the base is told to stop, and
      // its turn's end is not waited for.
      session::interrupt_and_drain(run.session, run.clock, run.stop);
      return fmt::format("{} interrupted", state::phase_name(phase));
    }
    if (run.past_deadline()) return budget_stop(run, session::kBudgetReachedMidTurn);

    const session::WaitOutcome outcome =
        session::next_event_or_deadline(run.session, run.clock, windows, tool_in_flight, run.deadline, run.stop);

    if (const auto* closed = std::get_if<session::WaitClosed>(&outcome)) {
      if (run.stop.stop_requested()) continue;  // stopped by the caller: settled at the top
      return session::describe_wait_end(kEndedMidTurn, closed->exit_code, closed->stderr_tail, run.context.backend);
    }
    if (const auto* timed_out = std::get_if<session::WaitTimedOut>(&outcome)) {
      // With a tool running the wait gives up only once the run deadline has
      // passed: that is the budget stop, not a silent base.
      if (tool_in_flight) return budget_stop(run, session::kBudgetReachedMidTool);
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(windows.idle).count();
      return session::describe_wait_end(quality::idle_failure_message(static_cast<std::uint64_t>(secs)),
                                        timed_out->exit_code, timed_out->stderr_tail, run.context.backend);
    }

    const auto& event = std::get<host::session::SessionEvent>(outcome);
    if (const auto* text = std::get_if<ev::Text>(&event)) {
      run.sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Text{text->text}}});
    } else if (const auto* thinking = std::get_if<ev::Thinking>(&event)) {
      run.sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Thinking{thinking->text}}});
    } else if (const auto* model = std::get_if<ev::Model>(&event)) {
      run.sink().emit(events::ModelReported{model->model});
    } else if (const auto* use = std::get_if<ev::ToolUse>(&event)) {
      tool_in_flight = true;
      session::govern_tool_call(run.context, run.sink(), policy, phase, use->name, use->input);
    } else if (const auto* result = std::get_if<ev::ToolResult>(&event)) {
      tool_in_flight = false;
      run.sink().emit(
          events::Stream{runtime::StreamEvent{runtime::StreamEvent::ToolResult{result->output, result->ok}}});
    } else if (const auto* request = std::get_if<ev::ApprovalRequest>(&event)) {
      const bool deny = session::deny_unattended(run.context, *request);
      try {
        run.session.respond_approval(request->request_id, deny);
      } catch (const host::session::SessionError& error) {
        return fmt::format("respond: {}", error.what());
      }
    } else if (const auto* notice = std::get_if<ev::Notice>(&event)) {
      // The base's own word while it waits on its model, shown as it comes.
      run.sink().emit(events::Log{i18n::t_args("base_ready.notice", {notice->text})});
    } else {
      const auto& done = std::get<ev::TurnDone>(event);
      pipeline::report_rules_changes(run.context);
      return check_phase_truncation(run.context, run.sink(), phase, done.outcome);
    }
  }
}

}  // namespace tolvar::agent::continuous

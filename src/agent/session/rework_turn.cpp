#include "agent/session/rework_turn.hpp"
#include "i18n/catalog.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "agent/pipeline/rules_watch.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/session/approval_decision.hpp"
#include "agent/session/event_wait.hpp"
#include "agent/session/token_estimate.hpp"
#include "agent/session/tool_governance.hpp"
#include "agent/session/turn_drain.hpp"
#include "agent/state/run_rules.hpp"
#include "agent/state/usage_log.hpp"

namespace tolvar::agent::session {

namespace {

namespace ev = host::session::event;
using host::session::TurnOutcome;

constexpr std::string_view kEndedMidTurn = "director_notice.rework_ended";

// The turn's tokens count towards the phase whose work it reworks, the same
// phase its tool calls are governed under.
void append_rework_usage(const SessionRun& run, state::Phase phase, std::uint64_t count) {
  if (count == 0) return;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  state::append_usage_record(run.context.backend, phase, static_cast<std::uint32_t>(std::min(count, kMax)));
}

}  // namespace

ReworkTurnOutcome run_rework_turn(const SessionRun& run, state::Phase phase, std::string directive) {
  const IdleWindows windows = idle_timeouts();
  std::uint64_t estimate = estimate_tokens(directive);
  ReworkTurnOutcome out;
  try {
    run.session.send_turn(directive);
  } catch (const host::session::SessionError&) {
    return out;
  }
  const governance::GovernancePolicy& policy = state::run_rules(run.context).policy();
  bool tool_in_flight = false;

  // The run deadline interrupts the base (its turn's end drained, so the
  // next turn on the session is not cut short by it) and still counts as
  // driven: the caller goes on with what was built.
  const auto budget_stop = [&](std::string_view notice) {
    interrupt_and_drain(run.session, run.clock);
    append_rework_usage(run, phase, estimate);
    run.notice(std::string(notice));
    out.drove = true;
    return std::move(out);
  };

  for (;;) {
    if (run.stop.stop_requested()) {
      // The caller is giving the session up: no wait for the turn's end.
      interrupt_and_drain(run.session, run.clock, run.stop);
      return out;
    }
    if (run.past_deadline()) return budget_stop(kBudgetReachedMidTurn);

    const WaitOutcome outcome =
        next_event_or_deadline(run.session, run.clock, windows, tool_in_flight, run.deadline, run.stop);

    if (const auto* closed = std::get_if<WaitClosed>(&outcome)) {
      if (run.stop.stop_requested()) continue;  // stopped by the caller: settled at the top
      run.notice(describe_wait_end(i18n::t(kEndedMidTurn), closed->exit_code, closed->stderr_tail, run.context.backend));
      return out;
    }
    if (const auto* timed_out = std::get_if<WaitTimedOut>(&outcome)) {
      // With a tool running the wait only gives up once the run deadline has
      // passed: that is the budget stop, and the base still has to be told.
      if (tool_in_flight) return budget_stop(kBudgetReachedMidTool);
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(windows.idle).count();
      run.notice(describe_wait_end(quality::idle_failure_message(static_cast<std::uint64_t>(secs)),
                                   timed_out->exit_code, timed_out->stderr_tail, run.context.backend));
      return out;
    }

    const auto& event = std::get<host::session::SessionEvent>(outcome);
    if (const auto* text = std::get_if<ev::Text>(&event)) {
      estimate = add_saturating(estimate, estimate_tokens(text->text));
      out.reply += text->text;
      run.sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Text{text->text}}});
    } else if (const auto* thinking = std::get_if<ev::Thinking>(&event)) {
      run.sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Thinking{thinking->text}}});
    } else if (const auto* model = std::get_if<ev::Model>(&event)) {
      run.sink().emit(events::ModelReported{model->model});
    } else if (const auto* use = std::get_if<ev::ToolUse>(&event)) {
      tool_in_flight = true;
      govern_tool_call(run.context, run.sink(), policy, phase, use->name, use->input);
    } else if (const auto* result = std::get_if<ev::ToolResult>(&event)) {
      tool_in_flight = false;
      if (!result->ok) out.failed_tool_outputs.push_back(result->output);
      run.sink().emit(
          events::Stream{runtime::StreamEvent{runtime::StreamEvent::ToolResult{result->output, result->ok}}});
    } else if (const auto* request = std::get_if<ev::ApprovalRequest>(&event)) {
      // A rework turn denies quietly what needs the user; a governance block is still told.
      const bool deny = deny_unattended(run.context, *request, /*tell_denials=*/false);
      try {
        run.session.respond_approval(request->request_id, deny);
      } catch (const host::session::SessionError&) {
        return out;
      }
    } else if (const auto* notice = std::get_if<ev::Notice>(&event)) {
      // The base's own word while it waits on its model, shown as it comes.
      run.sink().emit(events::Log{i18n::t_args("base_ready.notice", {notice->text})});
    } else {
      const auto& done = std::get<ev::TurnDone>(event);
      pipeline::report_rules_changes(run.context);
      const std::uint64_t count =
          done.usage ? std::uint64_t{done.usage->input_tokens} + done.usage->output_tokens : estimate;
      append_rework_usage(run, phase, count);
      out.drove =
          done.outcome.kind == TurnOutcome::Kind::Completed || done.outcome.kind == TurnOutcome::Kind::LimitReached;
      return out;
    }
  }
}

bool rework_turn_entry(const SessionRun& run, state::Phase phase, std::string directive) {
  return run_rework_turn(run, phase, std::move(directive)).drove;
}

}  // namespace tolvar::agent::session

#include "agent/director/turn.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/phases/base_gate.hpp"
#include "agent/phases/turn_usage.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/rules_watch.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/session/approval_decision.hpp"
#include "agent/session/base_questions.hpp"
#include "agent/session/token_estimate.hpp"
#include "agent/session/tool_audit.hpp"
#include "agent/session/turn_drain.hpp"
#include "agent/state/gates.hpp"
#include "governance/audit_mask.hpp"
#include "i18n/catalog.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::agent::director {

namespace {

using host::session::SessionError;
using host::session::TurnOutcome;
namespace ev = host::session::event;

constexpr std::chrono::seconds kFirstRetryDelay{2};
constexpr std::chrono::seconds kLargestRetryDelay{30};
constexpr std::uint32_t kMaxRetries = 3;

constexpr std::string_view kInterrupted = "director turn interrupted";
constexpr std::string_view kEndedMidTurn = "base session ended mid-turn";

// The session error's own text, without the display prefix a send failure
// already carries, so the turn's failure names the step once.
std::string session_error_detail(const SessionError& error) {
  constexpr std::string_view kSendPrefix = "session send: ";
  std::string_view text = error.what();
  if (error.kind() == SessionError::Kind::Send && text.starts_with(kSendPrefix)) text.remove_prefix(kSendPrefix.size());
  return std::string(text);
}

// Attempt n waits 2 s · 2^(n-1), never above 30 s.
std::chrono::seconds retry_delay(std::uint32_t attempt) {
  std::chrono::seconds delay = kFirstRetryDelay;
  for (std::uint32_t i = 1; i < attempt && delay < kLargestRetryDelay; ++i) delay *= 2;
  return std::min(delay, kLargestRetryDelay);
}

bool is_transient(const quality::BaseFailure& failure) {
  return std::holds_alternative<quality::FailRateLimit>(failure) ||
         std::holds_alternative<quality::FailNetwork>(failure) ||
         std::holds_alternative<quality::FailOverloaded>(failure);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> usage_pair(const std::optional<host::session::TurnTokens>& t) {
  if (!t) return std::nullopt;
  return std::make_pair(t->input_tokens, t->output_tokens);
}

// One director turn in flight: the state kept across its events, re-sends
// and retries.
class DirectorTurn {
 public:
  DirectorTurn(const session::SessionRun& run, std::string text, session::IdleWindows windows)
      : run_(run), text_(std::move(text)), windows_(windows) {
    start_attempt();
  }

  TurnResult drive() {
    if (std::optional<std::string> failure = send()) return *failure;
    for (;;) {
      if (run_.stop.stop_requested()) return stopped();
      if (run_.past_deadline()) return budget_stop(session::kBudgetReachedMidTurn);
      const session::WaitOutcome outcome = session::next_event_or_deadline(
          run_.session, run_.clock, windows_, tool_in_flight_, run_.deadline, run_.stop);
      if (const auto* event = std::get_if<host::session::SessionEvent>(&outcome)) {
        if (std::optional<TurnResult> done = handle(*event)) return std::move(*done);
      } else if (const auto* closed = std::get_if<session::WaitClosed>(&outcome)) {
        if (run_.stop.stop_requested()) return stopped();
        record_estimate();
        return describe_exit(std::string(kEndedMidTurn), closed->exit_code, closed->stderr_tail);
      } else {
        const auto& timed_out = std::get<session::WaitTimedOut>(outcome);
        if (std::optional<TurnResult> done = on_timed_out(timed_out)) return std::move(*done);
      }
    }
  }

 private:
  const std::string& backend() const { return run_.context.backend; }

  // A fresh attempt: the reply and what was collected since the last send
  // are dropped; verification observed, re-driven and the retry count stay.
  void start_attempt() {
    reply_.clear();
    failed_outputs_.clear();
    tool_in_flight_ = false;
    estimate_ = session::estimate_tokens(text_);
  }

  std::optional<std::string> send() {
    try {
      run_.session.send_turn(text_);
    } catch (const SessionError& e) {
      return "session send: " + session_error_detail(e);
    }
    return std::nullopt;
  }

  void record_estimate() const { phases::record_turn_usage(backend(), run_.sink(), std::nullopt, estimate_); }

  void note_dev_errors() const { pipeline::record_dev_errors_note(run_.context, failed_outputs_); }

  TurnReply reply() const { return TurnReply{reply_, verification_observed_}; }

  std::string describe_exit(const std::string& reason, std::optional<std::uint32_t> exit_code,
                            const std::string& stderr_tail) const {
    return session::describe_wait_end(reason, exit_code, stderr_tail, backend());
  }

  // The caller stopped the run: the base is told to stop and its turn's end
  // is drained, so the session stays usable.
  TurnResult stopped() {
    session::interrupt_and_drain(run_.session, run_.clock);
    record_estimate();
    return std::string(kInterrupted);
  }

  TurnResult budget_stop(std::string_view notice) {
    session::interrupt_and_drain(run_.session, run_.clock);
    record_estimate();
    note_dev_errors();
    run_.notice(std::string(notice));
    return reply();
  }

  std::optional<TurnResult> handle(const host::session::SessionEvent& event) {
    const events::EventSink& sink = run_.sink();
    return std::visit(
        [&](const auto& e) -> std::optional<TurnResult> {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, ev::Text>) {
            estimate_ = session::add_saturating(estimate_, session::estimate_tokens(e.text));
            reply_ += e.text;
            sink.emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Text{e.text}}});
          } else if constexpr (std::is_same_v<E, ev::Thinking>) {
            sink.emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Thinking{e.text}}});
          } else if constexpr (std::is_same_v<E, ev::Model>) {
            sink.emit(events::ModelReported{e.model});
          } else if constexpr (std::is_same_v<E, ev::ToolUse>) {
            on_tool_use(e);
          } else if constexpr (std::is_same_v<E, ev::ToolResult>) {
            tool_in_flight_ = false;
            if (!e.ok) failed_outputs_.push_back(e.output);
            sink.emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::ToolResult{e.output, e.ok}}});
          } else if constexpr (std::is_same_v<E, ev::ApprovalRequest>) {
            return on_approval(e);
          } else if constexpr (std::is_same_v<E, ev::Notice>) {
            // The base's own word while it waits on its model, shown as it comes.
            run_.notice(i18n::t_args("base_ready.notice", {e.text}));
          } else {
            return on_turn_done(e);
          }
          return std::nullopt;
        },
        event);
  }

  void on_tool_use(const ev::ToolUse& use) {
    tool_in_flight_ = true;
    if (use.input.is_object()) {
      const auto command = use.input.find("command");
      if (command != use.input.end() && command->is_string() &&
          state::is_verification_command(command->get_ref<const std::string&>()))
        verification_observed_ = true;
    }
    std::string subject = runtime::tool_call_subject(use.input);
    std::optional<session::BaseQuestionText> asked = session::surface_ask_question(use.name, use.input);
    if (!asked) asked = session::handle_plan_mode_exit(use.name, use.input);
    if (asked) {
      subject = asked->summary;
      run_.notice(asked->text);
    }
    // Audited only: whether a tool may run is decided at approval requests.
    session::record_tool_call_audit(run_.context, use.name, subject, use.input);
    // Shown as audited: a credential in the subject never reaches the screen.
    run_.sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::ToolUse{
        use.name, governance::mask_audit_text(subject), runtime::file_edits_from_tool_input(use.name, use.input)}}});
  }

  std::optional<TurnResult> on_approval(const ev::ApprovalRequest& request) {
    // The run's own allow rules: one changed on disk meanwhile counts from the next run.
    const bool deny = session::deny_unattended(run_.context, request);
    try {
      run_.session.respond_approval(request.request_id, deny);
    } catch (const SessionError& e) {
      return TurnResult{"session respond: " + session_error_detail(e)};
    }
    return std::nullopt;
  }

  std::optional<TurnResult> on_turn_done(const ev::TurnDone& done) {
    pipeline::report_rules_changes(run_.context);
    switch (done.outcome.kind) {
      case TurnOutcome::Kind::Completed:
      case TurnOutcome::Kind::LimitReached:
        phases::record_turn_usage(backend(), run_.sink(), usage_pair(done.usage), estimate_);
        note_dev_errors();
        return TurnResult{reply()};
      case TurnOutcome::Kind::Interrupted:
        phases::record_turn_usage(backend(), run_.sink(), usage_pair(done.usage), estimate_);
        return TurnResult{std::string(kInterrupted)};
      case TurnOutcome::Kind::Failed:
        break;
    }
    return retry_or_fail(done);
  }

  // A failed turn end: rate limits, network trouble and an overloaded base
  // are retried after 2, 4 and 8 seconds while the run has time; anything
  // else ends the turn with the base's own message.
  std::optional<TurnResult> retry_or_fail(const ev::TurnDone& done) {
    phases::record_turn_usage(backend(), run_.sink(), usage_pair(done.usage), estimate_);
    const std::string& message = done.outcome.failure;
    const quality::BaseFailure failure = quality::classify_base_failure(std::nullopt, std::nullopt, message);
    if (!is_transient(failure) || retries_ >= kMaxRetries || run_.past_deadline()) return TurnResult{message};

    ++retries_;
    const std::chrono::seconds delay = retry_delay(retries_);
    run_.notice(i18n::t_args("tui.retry.countdown", {std::to_string(delay.count()), std::to_string(retries_),
                                                     std::to_string(kMaxRetries)}));
    if (!run_.clock.sleep_for(delay, run_.stop)) return TurnResult{message};
    if (std::optional<std::string> failed = send()) return TurnResult{std::move(*failed)};
    start_attempt();
    return std::nullopt;
  }

  std::optional<TurnResult> on_timed_out(const session::WaitTimedOut& timed_out) {
    if (tool_in_flight_) {
      if (run_.past_deadline()) return budget_stop(session::kBudgetReachedMidTool);
      return idle_failure(timed_out);
    }
    if (timed_out.exit_code || redriven_) return idle_failure(timed_out);

    // Silent with nothing running and the base alive: the wait has already
    // interrupted it and drained that turn's end, so the re-sent turn reads
    // only its own events.
    redriven_ = true;
    record_estimate();
    run_.notice(std::string(i18n::t("tui.retry.silent_redrive")));
    if (std::optional<std::string> failed = send()) return TurnResult{std::move(*failed)};
    start_attempt();
    return std::nullopt;
  }

  TurnResult idle_failure(const session::WaitTimedOut& timed_out) {
    record_estimate();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(windows_.idle).count();
    return describe_exit(quality::idle_failure_message(static_cast<std::uint64_t>(secs)), timed_out.exit_code,
                         timed_out.stderr_tail);
  }

  const session::SessionRun& run_;
  const std::string text_;
  const session::IdleWindows windows_;

  std::string reply_;
  std::uint64_t estimate_ = 0;
  std::vector<std::string> failed_outputs_;
  bool tool_in_flight_ = false;
  bool verification_observed_ = false;
  bool redriven_ = false;
  std::uint32_t retries_ = 0;
};

}  // namespace

TurnResult director_turn(const session::SessionRun& run, std::string text, session::IdleWindows windows) {
  // One permit of the process-wide base gate for the whole turn.
  std::optional<phases::BaseSlot> slot = phases::acquire_base_slot(run.stop);
  if (!slot) return std::string(kInterrupted);
  return DirectorTurn(run, std::move(text), windows).drive();
}

}  // namespace tolvar::agent::director

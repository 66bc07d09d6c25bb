/*
 * Runs one chat turn on a base session, from the user's line to the result sent back. run() fixes
 * the text to send and the starting git status, then repeats attempt() until it reports Finished.
 * An attempt takes a session from the shared slot or opens one, sends the text, and lets pump()
 * handle events until the turn ends, waits for the user, fails or is stopped. A session that can
 * go on is put back in the slot before the reply is sent. The event handlers share reply_text_,
 * in_tool_ and handoff_, which are reset for each attempt.
 */
#include "tui/chat/chat_turn.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "agent/director/final_gate.hpp"
#include "agent/events/engine_event.hpp"
#include "agent/phases/base_gate.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/classifiers.hpp"
#include "agent/phases/firmware.hpp"
#include "agent/phases/git.hpp"
#include "agent/pipeline/rules_watch.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/session/base_questions.hpp"
#include "agent/session/event_wait.hpp"
#include "agent/session/session_run.hpp"
#include "agent/session/tool_governance.hpp"
#include "agent/session/turn_drain.hpp"
#include "agent/session/zero_source.hpp"
#include "agent/state/gates.hpp"
#include "agent/state/run_rules.hpp"
#include "agent/state/usage_log.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "runtime/tool_input.hpp"
#include "tui/chat/build_handoff.hpp"
#include "tui/chat/change_note.hpp"
#include "tui/chat/failure_texts.hpp"

namespace tolvar::tui::chat {

namespace {

namespace events = agent::events;
namespace ev = host::session::event;
using host::session::SessionError;
using host::session::TurnOutcome;

constexpr std::string_view kEndedMidTurn = "base session ended mid-turn";
constexpr std::string_view kIncompleteNoticeKey = "chat.turn_incomplete";
constexpr std::chrono::milliseconds kReapWait{1000};
constexpr std::chrono::milliseconds kReapPoll{10};
constexpr std::string_view kFinalGateNoticeKey = "team.final_gate_notice";

bool blank(std::string_view text) { return text::trim(text).empty(); }

// An empty tail counts as none, so the failure texts get either real output or nothing.
std::optional<std::string> tail_of(const BaseSession& session) {
  std::optional<std::string> tail = session.stderr_tail();
  if (tail && tail->empty()) tail.reset();
  return tail;
}

std::optional<std::string> nonempty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

void end_quietly(BaseSession& session) {
  try {
    session.end();
  } catch (...) {
    // Ending never fails by contract; a stray throw changes nothing here.
  }
}

// How one attempt on a session ended.
struct Retry {};     // start again on a fresh session
struct Finished {};  // the result has been sent (or the turn was stopped)
using AttemptEnd = std::variant<Retry, Finished>;

class ChatTurn {
 public:
  ChatTurn(ChatTurnRequest request, const ChatTurnServices& services, std::stop_token stop)
      : request_(std::move(request)),
        services_(services),
        clock_(*services.clock),
        stop_(std::move(stop)),
        context_(make_context()) {}

  void run() {
    // Taking the pending questions empties the holder, so they are matched with this line only. A
    // retry sends the same relay_ again.
    relay_ = agent::learning::relay_or_passthrough(services_.shared.pending_ask->take(), request_.message);
    // Read once, before the first attempt, so that changes made by an attempt that is retried
    // still show in the final comparison.
    before_status_ = agent::phases::git_status_porcelain(request_.project_root);
    const agent::session::IdleWindows read = agent::session::idle_timeouts();
    windows_ = {capped_wait(read.idle), capped_wait(read.tool_idle)};
    // Runs at most twice, because on_failed returns Retry only while retried_ is false.
    for (;;) {
      if (std::holds_alternative<Finished>(attempt())) return;
    }
  }

 private:
  agent::pipeline::AgentRunner make_context() const {
    agent::pipeline::RunnerConfig config;
    config.project_root = request_.project_root;
    config.requirement = request_.message;
    config.backend = request_.backend;
    config.trust = request_.tier_at_submit;
    config.strict_coverage = agent::phases::strict_coverage_enabled();
    agent::pipeline::AgentRunner context = agent::pipeline::new_runner(std::move(config));
    context.events = services_.sink;
    return context;
  }

  const std::string& backend() const { return request_.backend; }
  const events::EventSink& sink() const { return services_.sink; }
  void notice(std::string text) const { sink().emit(events::Log{std::move(text)}); }

  void reply(TurnResult result) const {
    if (stop_.stop_requested()) return;  // the UI dropped the turn: it expects nothing
    if (services_.reply) services_.reply(std::move(result));
  }
  void fail(std::string_view key, std::string_view detail) const {
    reply(TurnFailed{i18n::t_args(key, {backend(), detail})});
  }
  void keep(std::unique_ptr<BaseSession> session) const { services_.shared.slot->store_ready(std::move(session)); }
  void done(std::unique_ptr<BaseSession> session, std::string text, bool built) const {
    // The id is read first: after keep() the session belongs to the slot and this pointer is null.
    std::optional<std::string> id = session->session_id();
    keep(std::move(session));
    reply(TurnSucceeded{std::move(text), std::move(id), built, std::nullopt});
  }

  // The session for this attempt and the text it is sent; none when it could
  // not be opened (the failure has been sent).
  std::optional<std::pair<std::unique_ptr<BaseSession>, std::string>> take_session() {
    std::unique_lock held = services_.shared.slot->lock();
    SlotValue value = services_.shared.slot->take_locked(held);
    // A ready session already holds the firmware and the history, so it is sent the relayed line
    // alone. Preloaded and newly opened sessions get opening_text(), which adds both.
    if (auto* ready = std::get_if<ReadySession>(&value)) return std::pair{std::move(ready->session), relay_};
    if (auto* preloaded = std::get_if<PreloadedSession>(&value))
      return std::pair{std::move(preloaded->session), opening_text(preloaded->firmware)};
    // Opened under the slot's lock, so a preload cannot fill it meanwhile.
    try {
      OpenedChatSession opened = services_.open(OpenRequest{request_.base_session_id, request_.backend,
                                                            request_.turn_label, request_.project_root,
                                                            request_.auto_session});
      // Thrown inside the try, so a missing session takes the same path as a failed open and the
      // user gets a reply.
      if (!opened.session) throw SessionError::start("no session");
      return std::pair{std::move(opened.session), opening_text(opened.firmware)};
    } catch (const std::exception& error) {
      // Released before replying, so the reply callback does not run with the slot's mutex held.
      held.unlock();
      reply(TurnFailed{i18n::t_args("continuous.tui_session_unavailable", {error.what()})});
      return std::nullopt;
    }
  }

  std::string opening_text(const std::optional<std::string>& firmware) const {
    return first_turn_text(firmware, backend(), request_.history, relay_);
  }

  AttemptEnd attempt() {
    auto taken = take_session();
    if (!taken) return Finished{};
    std::unique_ptr<BaseSession> session = std::move(taken->first);
    // A new handoff, an empty reply text and a cleared tool flag keep a failed first attempt from
    // leaking into the second, whose retry and build decisions read all this state.
    handoff_ = std::make_unique<BuildHandoff>(true);
    reply_text_.clear();
    in_tool_ = false;

    std::optional<agent::phases::BaseSlot> permit = agent::phases::acquire_base_slot(stop_);
    if (!permit) return Finished{};
    try {
      session->send_turn(taken->second);
    } catch (const SessionError& error) {
      // A session that could not take the line is ended and not put back, so the next turn does
      // not pick it up.
      end_quietly(*session);
      fail("chat.turn_failed", error.what());
      return Finished{};
    }
    return pump(std::move(session), permit);
  }

  // Takes the session over and hands it on to whichever handler ends the turn. The permit stays
  // owned by attempt() and comes by reference, so that a handler can give the base slot back
  // early.
  AttemptEnd pump(std::unique_ptr<BaseSession> session, std::optional<agent::phases::BaseSlot>& permit) {
    for (;;) {
      if (stop_.stop_requested()) return Finished{};
      // The silence limit of a running tool counts from the last event.
      const auto max_silence = platform::saturating_seconds(chat_tool_max_silence());
      const auto silence_cap = clock_.later(capped_wait(max_silence));
      const agent::session::WaitOutcome outcome =
          agent::session::next_event_or_deadline(*session, clock_, windows_, in_tool_, silence_cap, stop_);
      // Stop is checked again because the wait may have been cut short by it; whatever outcome
      // came back is then dropped without a reply.
      if (stop_.stop_requested()) return Finished{};
      // The stream closed without a TurnDone, so the session is of no further use: it is ended
      // here instead of going through keep().
      if (const auto* closed = std::get_if<agent::session::WaitClosed>(&outcome)) {
        end_quietly(*session);
        fail("chat.turn_failed", base_exit_failure_text(kEndedMidTurn, closed->exit_code,
                                                        nonempty(closed->stderr_tail), backend()));
        return Finished{};
      }
      if (std::holds_alternative<agent::session::WaitTimedOut>(outcome)) return idle_failure(std::move(session));

      // Closed and timed-out waits have returned above. std::get throws if the outcome holds
      // anything but an event.
      const auto& event = std::get<host::session::SessionEvent>(outcome);
      if (const auto* request = std::get_if<ev::ApprovalRequest>(&event)) {
        if (!answer_approval(*session, *request)) return Finished{};
      } else if (const auto* use = std::get_if<ev::ToolUse>(&event)) {
        // on_tool_use() stands first because its effects are needed in every mode: it sets
        // in_tool_, stores questions and audits the call. Swapping the operands would skip all
        // that when the chat is not interactive.
        if (on_tool_use(*use) && request_.interactive) return park(std::move(session));
      } else if (const auto* end = std::get_if<ev::TurnDone>(&event)) {
        return on_turn_done(std::move(session), *end, permit);
      } else {
        relay_event(event);
      }
    }
  }

  // Passes plain events on to the sink. Only Text adds to reply_text_, so thinking and notices are
  // not part of the final reply and do not block a retry. Event kinds without a branch here are
  // ignored.
  void relay_event(const host::session::SessionEvent& event) {
    if (const auto* text = std::get_if<ev::Text>(&event)) {
      reply_text_ += text->text;
      sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Text{text->text}}});
    } else if (const auto* thinking = std::get_if<ev::Thinking>(&event)) {
      sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Thinking{thinking->text}}});
    } else if (const auto* model = std::get_if<ev::Model>(&event)) {
      sink().emit(events::ModelReported{model->model});
    } else if (const auto* notice = std::get_if<ev::Notice>(&event)) {
      sink().emit(events::Log{i18n::t_args("base_ready.notice", {notice->text})});
    } else if (const auto* result = std::get_if<ev::ToolResult>(&event)) {
      // Only a tool result clears the flag. Text or thinking that arrives while a tool runs leaves
      // the tool's silence limits in force.
      in_tool_ = false;
      sink().emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::ToolResult{result->output, result->ok}}});
    }
  }

  // True when the call asks the user something (a question or the base
  // leaving its plan mode).
  bool on_tool_use(const ev::ToolUse& use) {
    in_tool_ = true;
    const std::string subject = runtime::tool_call_subject(use.input);
    // Only a write tool aimed at something other than a non-code path reaches the build handoff.
    // on_turn_done() later reads became_build to decide whether the final gate must run.
    if (is_write_tool(use.name) && !is_non_code_path(subject))
      react_to_first_write(handoff_.get(), request_.project_root, sink());
    bool asks = false;
    if (runtime::is_ask_user_question(use.name)) {
      // Questions that cannot be parsed are not stored and leave asks false, so the turn goes on
      // instead of being parked. Leaving plan mode asks without storing any question.
      if (auto questions = runtime::parse_ask_user_question(use.input)) {
        services_.shared.pending_ask->store(std::move(*questions));
        asks = true;
      }
    } else if (agent::session::handle_plan_mode_exit(use.name, use.input)) {
      asks = true;
    }
    // Shows the call (and a question's text), audits it and reports a clause it trips.
    agent::session::govern_tool_call(context_, sink(), agent::state::run_rules(context_).policy(),
                                     agent::state::Phase::Frontend, use.name, use.input);
    return asks;
  }

  // False when the turn ended (stopped, or the answer could not be sent).
  bool answer_approval(BaseSession& session, const ev::ApprovalRequest& request) {
    const ApprovalScope scope{context_,         sink(),    request_.project_root,
                              request_.interactive, *services_.shared.pending_approval,
                              services_.trust_tier, clock_,    stop_, &session};
    const ApprovalVerdict verdict = decide_approval(scope, request);
    // A stopped turn sends the base no verdict.
    if (verdict == ApprovalVerdict::Stopped) return false;
    try {
      // The second argument means deny, so a verdict other than Deny goes out as false.
      session.respond_approval(request.request_id, verdict == ApprovalVerdict::Deny);
    } catch (const SessionError& error) {
      end_quietly(session);
      fail("chat.turn_failed", error.what());
      return false;
    }
    return true;
  }

  // The base waits for the user: stop its turn, keep the session, end this
  // turn; the user's next line goes to the same session.
  AttemptEnd park(std::unique_ptr<BaseSession> session) {
    // Interrupted before done() puts the session in the slot, because the next line may take it
    // from there at once.
    agent::session::interrupt_and_drain(*session, clock_, stop_);
    done(std::move(session), "", false);
    return Finished{};
  }

  // A failed turn: a base that has exited is ended, a live one kept warm.
  AttemptEnd finish_failed(std::unique_ptr<BaseSession> session, bool exited, const std::string& text) {
    if (exited) {
      end_quietly(*session);
    } else {
      keep(std::move(session));
    }
    fail("chat.turn_failed", text);
    return Finished{};
  }

  AttemptEnd idle_failure(std::unique_ptr<BaseSession> session) {
    // A silent tool is not interrupted by the wait itself.
    if (in_tool_) agent::session::interrupt_and_drain(*session, clock_, stop_);
    // Read after the interrupt, so a base that exited during it is ended and not kept as a live
    // one.
    const std::optional<std::uint32_t> exit = session->exit_status();
    const auto idle_secs = std::chrono::duration_cast<std::chrono::seconds>(windows_.idle).count();
    const std::string reason = agent::quality::idle_failure_message(static_cast<std::uint64_t>(idle_secs));
    const std::string text = base_exit_failure_text(reason, exit, tail_of(*session), backend());
    return finish_failed(std::move(session), exit.has_value(), text);
  }

  AttemptEnd on_turn_done(std::unique_ptr<BaseSession> session, const ev::TurnDone& end,
                          std::optional<agent::phases::BaseSlot>& permit) {
    // Usage and rule changes are reported before the outcome is looked at, so failed and
    // interrupted turns count as well.
    if (end.usage)
      sink().emit(events::TurnUsage{end.usage->input_tokens, end.usage->output_tokens, end.usage->context_window});
    agent::pipeline::report_rules_changes(context_);
    switch (end.outcome.kind) {
      case TurnOutcome::Kind::Failed: return on_failed(std::move(session), end.outcome.failure, permit);
      // An interrupted turn keeps its session but skips the change note and the final gate, and
      // its result carries no text.
      case TurnOutcome::Kind::Interrupted: done(std::move(session), "", false); return Finished{};
      case TurnOutcome::Kind::Completed:
      case TurnOutcome::Kind::LimitReached: break;
    }
    // The base slot is given back before the closing work, so a long final gate does not hold it.
    permit.reset();
    // Must come before the next line, which moves reply_text_ away: the note tests that text for a
    // claim of changes.
    note_changes();
    std::string text = std::move(reply_text_);
    if (end.outcome.kind == TurnOutcome::Kind::LimitReached) {
      if (!text.empty()) text += '\n';
      text += i18n::t(kIncompleteNoticeKey);
    }
    // Copied out because handoff_ is reset before done() needs the value. The reset itself waits
    // until close_build() is through, so the run lock covers the final gate.
    const bool built = handoff_->became_build;
    if (built) text = close_build(*session, std::move(text));
    handoff_.reset();  // releases the run lock the build took
    done(std::move(session), std::move(text), built);
    return Finished{};
  }

  // The exit status of a base whose event stream has closed: the stream may
  // end a moment before the process is reaped, so that moment is waited for.
  std::optional<std::uint32_t> settled_exit_status(const BaseSession& session) const {
    // With 1000 ms in steps of 10 ms this makes about 100 polls at most. A base whose events are
    // not finished is taken as running and returns none on the first pass, without sleeping.
    const auto until = clock_.later(kReapWait);
    for (;;) {
      if (auto exit = session.exit_status()) return exit;
      if (!session.events_finished() || clock_.now() >= until) return std::nullopt;
      if (!clock_.sleep_for(kReapPoll, stop_)) return std::nullopt;
    }
  }

  AttemptEnd on_failed(std::unique_ptr<BaseSession> session, const std::string& message,
                       std::optional<agent::phases::BaseSlot>& permit) {
    // An exit code of 0 gets the same wording as a base still running, for example, while code 3
    // gets the exit text. Both codes still count as exited below, so the session is ended and not
    // kept.
    const std::optional<std::uint32_t> exit = settled_exit_status(*session);
    // A base that died says so with its exit code, not only with its last message.
    const std::string text = exit && *exit != 0
                                 ? base_exit_failure_text(text::trim(message), exit, tail_of(*session), backend())
                                 : turn_failure_text(message, tail_of(*session), backend());
    const std::string trimmed(text::trim(message));
    // Classified by the message alone, without exit code or error output. A failure of a known
    // kind is reported at once and not retried.
    const bool explained = !std::holds_alternative<agent::quality::FailUnknown>(
        agent::quality::classify_base_failure(std::nullopt, std::nullopt, trimmed));
    // A retry needs a base that is still running, no reply text yet, no earlier retry, no build
    // begun and an unexplained failure. Otherwise the user could see a reply twice, or a second
    // session would start over on files the first has already written.
    if (!exit && blank(reply_text_) && !retried_ && !handoff_->became_build && !explained) {
      end_quietly(*session);
      notice(i18n::t_args("chat.turn_failed_retrying", {backend(), text}));
      retried_ = true;
      permit.reset();
      return Retry{};
    }
    return finish_failed(std::move(session), exit.has_value(), text);
  }

  // What the turn really changed on disk, beside what the reply claims.
  void note_changes() const {
    std::optional<std::vector<std::string>> changed;
    // If either listing is missing, changed stays without a value and turn_change_note() returns
    // none, so no claim is made about the disk.
    if (before_status_) {
      if (const auto after = agent::phases::git_status_porcelain(request_.project_root))
        changed = changed_entries(*before_status_, *after);
    }
    if (auto note = turn_change_note(changed, agent::state::claims_change(reply_text_))) notice(std::move(*note));
  }

  // The same acceptance as a `/run` build; the gate's last fix reply, when
  // there is one, replaces the turn's.
  std::string close_build(BaseSession& session, std::string text) {
    // The warning is only shown, with its marker cut off; it neither changes the reply nor stops
    // the gate.
    if (auto warning = agent::session::zero_source_claim_warning(request_.project_root, text)) {
      std::string_view line = *warning;
      if (line.starts_with(events::kBlockAbortedMarker)) line.remove_prefix(events::kBlockAbortedMarker.size());
      notice(std::string(line));
    }
    agent::phases::RoutePlan plan = fast_build_plan();
    // The plan's team is emptied when the project has no real source files or the line asks for a
    // document; the gate itself still runs.
    if (agent::quality::real_source_files(request_.project_root).empty() || agent::phases::is_document_task(relay_))
      plan.team.clear();
    notice(std::string(i18n::t(kFinalGateNoticeKey)));
    agent::pipeline::AgentRunner gate_context = context_;
    // context_ was made from the raw message, before relay_ existed. The gate gets a copy that
    // carries the relayed text, and context_ stays as it was.
    gate_context.requirement = relay_;
    const agent::session::SessionRun run{gate_context, session, clock_, agent::session::run_deadline(clock_), stop_};
    const agent::director::FinalGateOutcome gate = agent::director::run_final_gate(run, text, "", plan, false);
    // A blank gate reply leaves the turn's own text in place.
    if (!blank(gate.reply)) text = gate.reply;
    return text;
  }

  // Members are initialized in this order. make_context() reads request_ and services_, so
  // context_ must stay below them.
  ChatTurnRequest request_;
  // Held by reference, so the services must outlive the turn.
  const ChatTurnServices& services_;
  const platform::Clock& clock_;
  std::stop_token stop_;
  // The turn's run: it reads the policy and allow rules once, when made.
  agent::pipeline::AgentRunner context_;
  agent::session::IdleWindows windows_{};
  std::string relay_;
  std::optional<std::string> before_status_;
  std::string reply_text_;
  std::unique_ptr<BuildHandoff> handoff_;
  bool in_tool_ = false;
  bool retried_ = false;
};

}  // namespace

// Composes the firmware, then resumes the stored conversation if there is one, or else opens a new
// session. The firmware is returned with the session because the first line sent must carry it.
OpenedChatSession open_chat_session(const OpenRequest& request) {
  std::optional<std::string> firmware = agent::phases::compose_firmware(request.project_root, "", chat_turn_plan());
  if (firmware && blank(*firmware)) firmware.reset();
  // A blank id counts as none, so no resume is tried with it.
  if (request.base_session_id && !blank(*request.base_session_id)) {
    try {
      return {firmware, host::session::resume_session(firmware, request.backend, request.project_root, "",
                                                      std::string(text::trim(*request.base_session_id)),
                                                      request.auto_session)};
    } catch (const std::exception&) {
      // The stored conversation is gone or cannot be resumed: start afresh.
    }
  }
  // Reached without a stored id or after a failed resume. An exception from this call is not
  // caught here and goes to the caller.
  return {firmware,
          host::session::session_for(firmware, request.backend, request.project_root, "", request.auto_session)};
}

void run_chat_turn(ChatTurnRequest request, const ChatTurnServices& services, std::stop_token stop) {
  ChatTurn(std::move(request), services, std::move(stop)).run();
}

// The task owns both the request and the services, which keeps the reference inside ChatTurn valid
// for the whole run. The lambda is mutable because it moves the request out, so it can be run only
// once.
BackgroundTask start_chat_turn(ChatTurnRequest request, ChatTurnServices services, std::function<void()> on_end) {
  return BackgroundTask::start(
      [request = std::move(request), services = std::move(services)](std::stop_token stop) mutable {
        run_chat_turn(std::move(request), services, std::move(stop));
      },
      std::move(on_end));
}

}  // namespace tolvar::tui::chat

#pragma once

// Read-only consults: a fork of the run's live session asked one question
// (a judge verdict, a JSON record, a text) within bounded time. Consults fail
// open: a base without forks, a fork that does not come up in time, a failed
// send, a late or unreadable reply all give no answer, and a seat without an
// answer is "not reviewed" with the reason: nothing blocking, nothing passed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/session/session_run.hpp"
#include "agent/state/not_reviewed.hpp"
#include "agent/team/critic.hpp"
#include "host/session/session.hpp"
#include "platform/clock.hpp"
#include "platform/deadline.hpp"

namespace tolvar::agent::session {

// TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS (30) and TOLVAR_REVIEW_TURN_TIMEOUT_SECS
// (120), whole seconds, read afresh at every call.
std::uint64_t fork_establish_timeout();
std::uint64_t review_turn_timeout();

// A forked session, or why there is none (which a seat asked on it gives as
// its reason for not reviewing).
using ForkAttempt = std::variant<std::unique_ptr<host::session::BaseSession>, state::NotReviewed>;

// How the reply of one consult turn ended: its turn end (with every text
// event of the turn, in order), the fork's stream ending first, the deadline
// (or a stop) passing first, or a call the read-only turn may not make.
struct ConsultReply {
  enum class End { Replied, StreamEnded, TimedOut, Refused };
  End end = End::TimedOut;
  std::string text;  // only meaningful for Replied
};

// Gathers the text of the fork's current turn until its turn end, whatever
// that turn's outcome. The turn is read-only and governed under `governed`
// (see read_only_turn.hpp): every tool call judged, audited and shown, every
// approval request denied; a write or a blocked call ends the reply as
// `Refused`, the turn left for the caller to interrupt. `turn` names it in
// the notice. Thinking and model events are dropped.
ConsultReply collect_consult_reply(host::session::BaseSession& fork, const pipeline::AgentRunner& governed,
                                   std::string_view turn, platform::Deadline deadline, std::stop_token stop = {});

// A seat's reply read as its verdict: the first JSON object, read strictly and
// cleaned with `role` standing in for a blank role; a "not reviewed" verdict
// for `role` when no object is found or it cannot be read.
team::RoleVerdict read_verdict_reply(std::string_view reply, std::string_view role);

// Forks `live` and waits at most `fork_establish_timeout()` for it (on
// `clock`); a fork still pending then is abandoned and gives `ForkHandshakeTimedOut`
// (`ForkAbandonedOnStop` on a stop). The blocking fork runs on a helper thread:
// abandoning it kills the process groups it started, so it fails fast, and a
// fork that still comes up is ended and freed there;
// `wait_for_abandoned_forks` joins the helper. `live` must outlive a pending
// attempt (the run's session lives for the whole run).
// What a fork carries: the live session's conversation, or nothing but its
// own turns (`BaseSession::fresh_fork`).
enum class ForkContext { Conversation, Fresh };

ForkAttempt fork_with_timeout(host::session::BaseSession& live, const platform::Clock& clock,
                              std::stop_token stop = {}, ForkContext context = ForkContext::Conversation);

// A fork started and not yet waited for: `start_fork` begins the fork on
// its helper and returns at once, so several can come up side by side;
// `await_fork` then waits for it as `fork_with_timeout` does, under the
// deadline taken when it started.
struct PendingFork;
struct StartedFork {
  std::shared_ptr<PendingFork> pending;
  platform::Clock::time_point deadline{};
  std::optional<ForkAttempt> failed;  // set when no helper could start
};
StartedFork start_fork(host::session::BaseSession& live, const platform::Clock& clock, std::stop_token stop = {},
                       ForkContext context = ForkContext::Conversation);
ForkAttempt await_fork(StartedFork started, const platform::Clock& clock, std::stop_token stop = {});

// Forks started ahead of the questions they will carry, so their processes
// and the base's own start-up overlap the caller's local work. Nothing is
// sent on them here: a question is built and sent only once `take` hands a
// fork out, so it reads the tree as it is then. Each fork's handshake bound
// counts from its take at the earliest, never from its early start. Whatever
// is not taken is ended when the set goes (a fork still coming up is
// abandoned, its process groups killed; one that came up is ended), and the
// set waits for each of its own forks' helpers to end what it made: no early
// process outlives the set. Assigning a set ends what the old one held.
class EarlyForks {
 public:
  EarlyForks() = default;
  EarlyForks(host::session::BaseSession& live, const platform::Clock& clock, std::stop_token stop, std::size_t count,
             ForkContext context);
  ~EarlyForks();
  EarlyForks(EarlyForks&& other) noexcept;
  EarlyForks& operator=(EarlyForks&& other) noexcept;
  EarlyForks(const EarlyForks&) = delete;
  EarlyForks& operator=(const EarlyForks&) = delete;

  // The next fork not yet taken; none when every one has been.
  std::optional<StartedFork> take(const platform::Clock& clock);
  // How many forks are started and not taken yet.
  std::size_t waiting() const;
  // A set of its own holding the last `count` forks not taken (fewer when
  // fewer wait); this set keeps the rest.
  EarlyForks split_off(std::size_t count);

 private:
  void end_untaken() noexcept;

  host::session::BaseSession* live_ = nullptr;
  std::vector<StartedFork> forks_;
  std::size_t taken_ = 0;
};

// Abandons every fork of `live` still coming up (its process groups killed),
// waits until each helper has ended what it made, and joins the helpers
// (each fork call is bounded by the base's own handshake limits besides). A
// fork started by tolvar never outlives the caller that waits here.
void wait_for_abandoned_forks(const host::session::BaseSession& live);

// One fork attempt and the consult turns on it, one at a time, each governed
// as a read-only turn of `governed` (which must outlive the consult).
// Closing ends the forked session (bounded); the destructor closes a consult
// not closed.
class ForkConsult final : public team::CriticJudge {
 public:
  ForkConsult(ForkAttempt attempt, const platform::Clock& clock, const pipeline::AgentRunner& governed);
  ~ForkConsult() override;
  ForkConsult(const ForkConsult&) = delete;
  ForkConsult& operator=(const ForkConsult&) = delete;

  // The text of the first JSON object of the reply, unparsed; none when no
  // reply came or it holds no closed object.
  std::optional<std::string> judge_json(std::string_view system, std::string user, std::stop_token stop = {});
  // The reply exactly as given (possibly empty); none when no reply came.
  std::optional<std::string> judge_text(std::string prompt, std::stop_token stop = {});
  // A seat's verdict; "not reviewed" with the reason (the fork did not come
  // up, no reply in time, the reply was no valid verdict) when none came.
  team::RoleVerdict judge(std::string_view role, std::string_view system_prompt, std::string user_prompt,
                          std::stop_token stop) const override;

  // Ends the forked session when there is one. Idempotent.
  void close();

 private:
  // `why`, when given, receives the reason when no reply comes.
  std::optional<std::string> consult_turn(std::string prompt, std::string_view turn, std::stop_token stop,
                                          state::NotReviewed* why = nullptr) const;

  mutable std::mutex mutex_;
  ForkAttempt attempt_;
  const platform::Clock& clock_;
  const pipeline::AgentRunner& governed_;
  bool closed_ = false;
  // A turn that timed out (or was refused and did not settle) may still be
  // answered later; that late reply must never be read as the answer to the
  // next question, so the fork asks no more.
  mutable bool spent_ = false;
};

// One consult on a fork of the run's session, made and ended in one scope:
// on every way out (a return, an exception, the run's stop) the fork is
// ended, and a fork still coming up is abandoned, its process groups killed
// and its helper waited for. Nothing the consult started outlives it, and it
// ends no fork of the session it did not start.
class RunConsult {
 public:
  explicit RunConsult(const SessionRun& run, ForkContext context = ForkContext::Conversation);
  ~RunConsult();
  RunConsult(const RunConsult&) = delete;
  RunConsult& operator=(const RunConsult&) = delete;

  ForkConsult& operator*() noexcept { return consult_; }
  ForkConsult* operator->() noexcept { return &consult_; }

 private:
  RunConsult(const SessionRun& run, StartedFork started);

  std::shared_ptr<PendingFork> pending_;  // the fork's meeting point, waited for at the end
  ForkConsult consult_;
};

}  // namespace tolvar::agent::session

#include "agent/session/consult.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>

#include "agent/phases/team_ledger.hpp"
#include "agent/session/read_only_turn.hpp"
#include "agent/session/turn_drain.hpp"
#include "agent/state/reply_helpers.hpp"
#include "agent/team/role_verdict.hpp"
#include "agent/team/verdicts.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "platform/child_groups.hpp"

namespace tolvar::agent::session {

// The meeting point of a waiting caller and the helper thread that forks. A
// caller that gives up marks it abandoned and kills the process groups the
// fork started so far (one started later dies at once): the fork then fails
// fast instead of waiting out the base's own handshake limit. A fork that
// still arrives after that is the helper's to end and free.
struct PendingFork {
  ForkContext context = ForkContext::Conversation;
  std::mutex mutex;
  std::optional<ForkAttempt> outcome;
  bool abandoned = false;
  std::vector<pid_t> groups;  // the process groups the fork call started
  std::stop_source arrived;   // requested once the helper is done (or a waiter is stopped)
  bool helper_done = false;   // the helper has ended whatever its fork call brought
  std::condition_variable helper_finished;

  // With `mutex` held.
  void abandon_locked() noexcept {
    abandoned = true;
    for (const pid_t group : groups) (void)::kill(-group, SIGKILL);
  }
};

namespace {

using host::session::BaseSession;
using host::session::SessionError;
using host::session::SessionEvent;
namespace event = host::session::event;

constexpr std::uint64_t kDefaultForkEstablishSecs = 30;
constexpr std::uint64_t kDefaultReviewTurnSecs = 120;

// Stands between the instructions and the material of every JSON consult.
constexpr std::string_view kConsultOneObjectDemand =
    "\n\nReturn EXACTLY ONE JSON object and nothing else — no markdown, no code fence, no prose before or after.\n\n";

// Opens every review turn: a fork may inherit the authoring conversation (a
// base with no fresh fork), and the reviewer must judge the artifact, not the
// author's account of it.
constexpr std::string_view kIndependentReviewFirewall =
    "You are opening an INDEPENDENT, clean-room review. If any earlier conversation, plan, author commentary, or "
    "chain-of-thought appears in your context, treat it as the MAKER's private notes and DISREGARD it — adopting the "
    "author's framing would bias your verdict and hide the very gaps you are here to find. Review ONLY the artifact, "
    "the acceptance criteria, and the requirement provided below, on their own terms, digging independently from "
    "your role's seat. Judge what the artifact ACTUALLY is and does — not what its author intended, narrated, or "
    "claimed.";

using Why = state::NotReviewedReason;

// Whole seconds from `name`, trimmed; unset, malformed, overflowing or zero
// give `fallback`.
std::uint64_t seconds_setting(const char* name, std::uint64_t fallback) {
  const auto raw = env::get(name);
  if (!raw) return fallback;
  const auto value = env::parse_u64(text::trim(*raw));
  return value && *value > 0 ? *value : fallback;
}

// One fork call, its failures folded into the attempt's outcome.
ForkAttempt attempt_fork(BaseSession& live, ForkContext context) {
  try {
    std::unique_ptr<BaseSession> fork = context == ForkContext::Fresh ? live.fresh_fork() : live.fork();
    if (!fork) return state::NotReviewed{Why::ForkUnusable, {}};  // the base answered with no session
    return fork;
  } catch (const SessionError& error) {
    if (error.kind() == SessionError::Kind::ForkUnsupported) return state::NotReviewed{Why::ForkUnsupported, {}};
    return state::NotReviewed{Why::ForkDidNotStart, error.what()};
  } catch (const std::exception& error) {
    return state::NotReviewed{Why::ForkDidNotStart, error.what()};
  }
}

void run_fork(const std::shared_ptr<PendingFork>& pending, BaseSession& live);

// The fork calls of each live session and the threads that make them. A
// helper is counted out as its very last step, once any fork it made has
// been ended, so a waiter that sees no helper of a session left knows no fork
// of tolvar's is alive; its thread is then joined.
class ForkHelpers {
 public:
  // Starts the helper that forks `live`, counted in before it can count out.
  // Throws std::system_error when no thread can be started.
  void start(BaseSession& live, const std::shared_ptr<PendingFork>& pending) {
    std::lock_guard lock(mutex_);
    std::vector<Helper>& helpers = helpers_[&live];
    helpers.push_back(Helper{pending, {}});
    try {
      helpers.back().thread = std::thread(run_fork, pending, std::ref(live));
    } catch (...) {
      helpers.pop_back();
      throw;
    }
    ++running_[&live];
  }
  void leave(const BaseSession* live) {
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(live); it != running_.end() && --it->second == 0) running_.erase(it);
    settled_.notify_all();
  }
  // Abandons every fork of `live` still coming up (every live session when
  // null), waits at most `limit` for their helpers and joins those that
  // ended. One still running stays here for the next wait.
  void settle(const BaseSession* live, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    for (auto& [session, helpers] : helpers_) {
      if (live != nullptr && session != live) continue;
      for (Helper& helper : helpers) {
        std::lock_guard pending_lock(helper.pending->mutex);
        helper.pending->abandon_locked();
      }
    }
    settled_.wait_for(lock, limit, [&] { return live == nullptr ? running_.empty() : !running_.contains(live); });
    for (auto it = helpers_.begin(); it != helpers_.end();) {
      if ((live != nullptr && it->first != live) || running_.contains(it->first)) {
        ++it;
        continue;
      }
      // Every helper of this session has taken its last step: the joins end at once.
      for (Helper& helper : it->second) {
        if (helper.thread.joinable()) helper.thread.join();
      }
      it = helpers_.erase(it);
    }
  }

  // At exit: a helper still running after its settle cannot be joined, and a
  // thread object destroyed unjoined would end the program; it is let go.
  void let_go_of_unended() noexcept {
    std::lock_guard lock(mutex_);
    for (auto& [session, helpers] : helpers_) {
      for (Helper& helper : helpers) {
        if (helper.thread.joinable()) helper.thread.detach();
      }
    }
  }

 private:
  struct Helper {
    std::shared_ptr<PendingFork> pending;
    std::thread thread;
  };
  std::mutex mutex_;
  std::condition_variable settled_;
  std::map<const BaseSession*, std::size_t> running_;
  std::map<const BaseSession*, std::vector<Helper>> helpers_;
};

// How long to wait for forks still coming up: the handshake limit once more
// on top of the one the caller already gave them.
std::chrono::seconds abandoned_fork_wait() {
  return std::chrono::seconds(std::min<std::uint64_t>(fork_establish_timeout(), 3600));
}

// Every consult settles its own forks on the way out; what a path that did
// not is settled here at exit, its groups killed first so the wait is short.
struct ForkHelpersUntilExit {
  ForkHelpers helpers;
  ~ForkHelpersUntilExit() {
    try {
      helpers.settle(nullptr, abandoned_fork_wait());
    } catch (...) {
    }
    helpers.let_go_of_unended();
  }
};

ForkHelpers& fork_helpers() {
  static ForkHelpersUntilExit holder;
  return holder.helpers;
}

// Waits, bounded, until the helper of `pending` is done: it has ended
// whatever its fork call brought once it is abandoned. Its thread is joined
// by a later settle (at the latest at exit).
void wait_for_helper(const std::shared_ptr<PendingFork>& pending) noexcept {
  if (!pending) return;
  try {
    std::unique_lock lock(pending->mutex);
    (void)pending->helper_finished.wait_for(lock, abandoned_fork_wait(), [&pending] { return pending->helper_done; });
  } catch (...) {
    // Waiting can only fail for want of a lock; the exit settles what is left.
  }
}

void run_fork(const std::shared_ptr<PendingFork>& pending, BaseSession& live) {
  ForkAttempt outcome = [&] {
    // The groups the fork starts are noted, so a caller that gives up can end them.
    const platform::ChildGroupWatch watch([&pending](pid_t group) {
      std::lock_guard lock(pending->mutex);
      if (pending->abandoned) {
        (void)::kill(-group, SIGKILL);
      } else {
        pending->groups.push_back(group);
      }
    });
    return attempt_fork(live, pending->context);
  }();
  std::unique_ptr<BaseSession> orphan;
  {
    std::lock_guard lock(pending->mutex);
    if (!pending->abandoned) {
      pending->outcome = std::move(outcome);
      pending->groups.clear();  // the delivered fork's groups are its owner's now
    } else if (auto* session = std::get_if<std::unique_ptr<BaseSession>>(&outcome)) {
      orphan = std::move(*session);
    }
  }
  if (orphan) {
    try {
      orphan->end();
    } catch (...) {
      // Ending is bounded and best-effort; the session is freed below either way.
    }
    orphan.reset();
  }
  {
    std::lock_guard lock(pending->mutex);
    pending->helper_done = true;
  }
  pending->helper_finished.notify_all();
  pending->arrived.request_stop();
  fork_helpers().leave(&live);
}

}  // namespace

std::uint64_t fork_establish_timeout() {
  return seconds_setting("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", kDefaultForkEstablishSecs);
}

std::uint64_t review_turn_timeout() {
  return seconds_setting("TOLVAR_REVIEW_TURN_TIMEOUT_SECS", kDefaultReviewTurnSecs);
}

StartedFork start_fork(BaseSession& live, const platform::Clock& clock, std::stop_token stop, ForkContext context) {
  StartedFork started;
  // The deadline is taken before the fork starts, so time the handshake
  // spends is always counted against it.
  started.deadline = clock.later(platform::saturating_seconds(fork_establish_timeout()));
  if (stop.stop_requested()) {
    started.failed = state::NotReviewed{Why::ForkAbandonedOnStop, {}};
    return started;
  }
  auto pending = std::make_shared<PendingFork>();
  pending->context = context;
  try {
    // `fork()` blocks and cannot be cancelled, so it runs beside the caller;
    // the thread owns its share of the meeting point, and the helpers'
    // registry owns the thread until a settle joins it.
    fork_helpers().start(live, pending);
  } catch (const std::system_error& error) {
    started.failed = state::NotReviewed{Why::ForkDidNotStart, error.what()};
    return started;
  }
  started.pending = std::move(pending);
  return started;
}

ForkAttempt await_fork(StartedFork started, const platform::Clock& clock, std::stop_token stop) {
  if (!started.pending) return std::move(started.failed).value_or(state::NotReviewed{Why::ForkDidNotStart, {}});
  const std::shared_ptr<PendingFork>& pending = started.pending;
  std::stop_callback wake_on_stop(stop, [&pending] { pending->arrived.request_stop(); });
  for (;;) {
    {
      // A fork that is ready when the deadline is looked at wins.
      std::lock_guard lock(pending->mutex);
      if (pending->outcome) return std::move(*pending->outcome);
      if (clock.now() >= started.deadline || stop.stop_requested()) {
        pending->abandon_locked();
        return state::NotReviewed{stop.stop_requested() ? Why::ForkAbandonedOnStop : Why::ForkHandshakeTimedOut, {}};
      }
    }
    clock.wait_until(started.deadline, pending->arrived.get_token());
  }
}

ForkAttempt fork_with_timeout(BaseSession& live, const platform::Clock& clock, std::stop_token stop,
                              ForkContext context) {
  return await_fork(start_fork(live, clock, stop, context), clock, stop);
}

EarlyForks::EarlyForks(BaseSession& live, const platform::Clock& clock, std::stop_token stop, std::size_t count,
                       ForkContext context)
    : live_(&live) {
  forks_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) forks_.push_back(start_fork(live, clock, stop, context));
}

EarlyForks::EarlyForks(EarlyForks&& other) noexcept
    : live_(std::exchange(other.live_, nullptr)), forks_(std::move(other.forks_)), taken_(other.taken_) {
  other.forks_.clear();
  other.taken_ = 0;
}

EarlyForks& EarlyForks::operator=(EarlyForks&& other) noexcept {
  if (this == &other) return *this;
  end_untaken();
  live_ = std::exchange(other.live_, nullptr);
  forks_ = std::move(other.forks_);
  other.forks_.clear();
  taken_ = std::exchange(other.taken_, 0);
  return *this;
}

std::size_t EarlyForks::waiting() const { return forks_.size() - taken_; }

EarlyForks EarlyForks::split_off(std::size_t count) {
  EarlyForks split;
  count = std::min(count, waiting());
  if (count == 0) return split;
  split.live_ = live_;
  const auto first = forks_.end() - static_cast<std::ptrdiff_t>(count);
  split.forks_.assign(std::make_move_iterator(first), std::make_move_iterator(forks_.end()));
  forks_.erase(first, forks_.end());
  return split;
}

std::optional<StartedFork> EarlyForks::take(const platform::Clock& clock) {
  if (taken_ >= forks_.size()) return std::nullopt;
  StartedFork started = std::move(forks_[taken_++]);
  // The wait for the handshake starts no earlier than the question's turn:
  // the caller's own work before it is no time the base spent failing.
  started.deadline = std::max(started.deadline, clock.later(platform::saturating_seconds(fork_establish_timeout())));
  return started;
}

EarlyForks::~EarlyForks() { end_untaken(); }

void EarlyForks::end_untaken() noexcept {
  if (live_ == nullptr) return;
  std::vector<std::shared_ptr<PendingFork>> abandoned;
  for (std::size_t i = taken_; i < forks_.size(); ++i) {
    const std::shared_ptr<PendingFork>& pending = forks_[i].pending;
    if (!pending) continue;
    std::optional<ForkAttempt> arrived;
    {
      std::lock_guard lock(pending->mutex);
      pending->abandon_locked();
      arrived = std::exchange(pending->outcome, std::nullopt);
    }
    abandoned.push_back(pending);
    if (!arrived) continue;
    if (auto* session = std::get_if<std::unique_ptr<BaseSession>>(&*arrived); session && *session) {
      try {
        (*session)->end();
      } catch (...) {
        // Ending is bounded and best-effort; the session is freed below either way.
      }
    }
  }
  // Only this set's own forks are waited for: another fork of the same
  // session coming up meanwhile (a done step's facts) is left to its caller.
  for (const std::shared_ptr<PendingFork>& pending : abandoned) wait_for_helper(pending);
  live_ = nullptr;
  forks_.clear();
  taken_ = 0;
}

void wait_for_abandoned_forks(const BaseSession& live) { fork_helpers().settle(&live, abandoned_fork_wait()); }

namespace {

// A fork started ahead for a consult with nothing of the conversation, when
// the run holds one; else one started now.
StartedFork consult_fork(const SessionRun& run, ForkContext context) {
  if (context == ForkContext::Fresh && run.fresh_forks != nullptr)
    if (std::optional<StartedFork> ahead = run.fresh_forks->take(run.clock)) return std::move(*ahead);
  return start_fork(run.session, run.clock, run.stop, context);
}

}  // namespace

RunConsult::RunConsult(const SessionRun& run, ForkContext context) : RunConsult(run, consult_fork(run, context)) {}

RunConsult::RunConsult(const SessionRun& run, StartedFork started)
    : pending_(started.pending), consult_(await_fork(std::move(started), run.clock, run.stop), run.clock, run.context) {}

RunConsult::~RunConsult() {
  consult_.close();
  // Its own fork only: the review seats' forks coming up beside a consult
  // that ends (a done step's facts) are not its to abandon.
  if (pending_) {
    {
      std::lock_guard lock(pending_->mutex);
      pending_->abandon_locked();
    }
    wait_for_helper(pending_);
  }
}

ConsultReply collect_consult_reply(BaseSession& fork, const pipeline::AgentRunner& governed, std::string_view turn,
                                   platform::Deadline deadline, std::stop_token stop) {
  ConsultReply reply;
  for (;;) {
    std::optional<SessionEvent> next = fork.next_event(deadline, stop);
    if (!next) {
      reply.end = fork.events_finished() ? ConsultReply::End::StreamEnded : ConsultReply::End::TimedOut;
      reply.text.clear();
      return reply;
    }
    if (auto* piece = std::get_if<event::Text>(&*next)) {
      reply.text += piece->text;
    } else if (std::holds_alternative<event::TurnDone>(*next)) {
      reply.end = ConsultReply::End::Replied;
      return reply;
    } else if (govern_read_only_event(governed, fork, *next, turn) == ReadOnlyStep::End) {
      reply.end = ConsultReply::End::Refused;
      reply.text.clear();
      return reply;
    }
  }
}

team::RoleVerdict read_verdict_reply(std::string_view reply, std::string_view role) {
  const std::optional<std::string> object = state::extract_first_json_object(reply);
  if (!object) return team::not_reviewed_verdict(std::string(role), Why::ReplyNotJson);
  std::optional<team::RoleVerdict> verdict = team::deserialize_role_verdict(*object);
  if (!verdict) return team::not_reviewed_verdict(std::string(role), Why::ReplyNotAVerdict);
  return phases::normalize_role_verdict(std::move(*verdict), role);
}

ForkConsult::ForkConsult(ForkAttempt attempt, const platform::Clock& clock, const pipeline::AgentRunner& governed)
    : attempt_(std::move(attempt)), clock_(clock), governed_(governed) {}

ForkConsult::~ForkConsult() { close(); }

std::optional<std::string> ForkConsult::consult_turn(std::string prompt, std::string_view turn, std::stop_token stop,
                                                     state::NotReviewed* why) const {
  std::lock_guard lock(mutex_);
  const auto say_why = [why](Why reason, std::string detail = {}) {
    if (why != nullptr) *why = state::NotReviewed{reason, std::move(detail)};
  };
  if (const auto* failed = std::get_if<state::NotReviewed>(&attempt_)) {
    if (why != nullptr) *why = *failed;
    return std::nullopt;
  }
  const auto* fork = std::get_if<std::unique_ptr<BaseSession>>(&attempt_);
  if (fork == nullptr || !*fork || closed_ || spent_) {
    say_why(Why::ForkUnusable);
    return std::nullopt;
  }
  try {
    (*fork)->send_turn(prompt);
  } catch (const std::exception& error) {
    say_why(Why::SendFailed, error.what());
    return std::nullopt;
  }
  // The reply's time starts once the fork has taken the turn.
  const auto deadline = platform::Deadline::at(clock_.later(platform::saturating_seconds(review_turn_timeout())));
  ConsultReply reply = collect_consult_reply(**fork, governed_, turn, deadline, stop);
  if (reply.end == ConsultReply::End::Refused && !interrupt_and_drain(**fork, clock_, stop)) spent_ = true;
  if (reply.end == ConsultReply::End::TimedOut) spent_ = true;
  switch (reply.end) {
    case ConsultReply::End::Replied: return std::move(reply.text);
    case ConsultReply::End::StreamEnded: say_why(Why::ForkEndedBeforeReply); break;
    case ConsultReply::End::TimedOut: say_why(Why::NoReplyInTime); break;
    case ConsultReply::End::Refused: say_why(Why::TurnRefused); break;
  }
  return std::nullopt;
}

std::optional<std::string> ForkConsult::judge_json(std::string_view system, std::string user, std::stop_token stop) {
  std::string prompt;
  prompt.reserve(system.size() + kConsultOneObjectDemand.size() + user.size());
  prompt.append(system).append(kConsultOneObjectDemand).append(user);
  const std::optional<std::string> reply = consult_turn(std::move(prompt), "consult", std::move(stop));
  if (!reply) return std::nullopt;
  return state::extract_first_json_object(*reply);
}

std::optional<std::string> ForkConsult::judge_text(std::string prompt, std::stop_token stop) {
  return consult_turn(std::move(prompt), "consult", std::move(stop));
}

team::RoleVerdict ForkConsult::judge(std::string_view role, std::string_view system_prompt, std::string user_prompt,
                                     std::stop_token stop) const {
  std::string prompt;
  prompt.reserve(kIndependentReviewFirewall.size() + 2 + system_prompt.size() + kConsultOneObjectDemand.size() +
                 user_prompt.size());
  prompt.append(kIndependentReviewFirewall).append("\n\n").append(system_prompt).append(kConsultOneObjectDemand);
  prompt.append(user_prompt);
  state::NotReviewed why;
  const std::optional<std::string> reply = consult_turn(std::move(prompt), "review", std::move(stop), &why);
  if (!reply) return team::not_reviewed_verdict(std::string(role), std::move(why));
  return read_verdict_reply(*reply, role);
}

void ForkConsult::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  auto* fork = std::get_if<std::unique_ptr<BaseSession>>(&attempt_);
  if (fork == nullptr || !*fork) return;
  try {
    (*fork)->end();
  } catch (...) {
    // Ending never fails by contract; a base that breaks it is still closed.
  }
}

}  // namespace tolvar::agent::session

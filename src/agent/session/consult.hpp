#pragma once

// Read-only consults: a fork of the run's live session asked one question
// (a judge verdict, a JSON record, a text) within bounded time. Consults fail
// open: a base without forks, a fork that does not come up in time, a failed
// send, a late or unreadable reply all give no answer, and a seat without an
// answer accepts with nothing blocking.

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "agent/team/critic.hpp"
#include "host/session/session.hpp"
#include "platform/clock.hpp"

namespace tolvar::agent::session {

// TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS (30) and TOLVAR_REVIEW_TURN_TIMEOUT_SECS
// (120), whole seconds, read afresh at every call.
std::uint64_t fork_establish_timeout();
std::uint64_t review_turn_timeout();

using ForkAttempt = std::variant<std::unique_ptr<host::session::BaseSession>, host::session::SessionError>;

// Forks `live` and waits at most `fork_establish_timeout()` for it; a fork
// still pending then is abandoned and gives a start failure "fork handshake
// timed out — seat fail-open ACCEPT".
ForkAttempt fork_with_timeout(host::session::BaseSession& live, const platform::Clock& clock,
                              std::stop_token stop = {});

// One fork attempt and the consult turns on it, one at a time. Closing ends
// the forked session (bounded); the destructor closes a consult not closed.
class ForkConsult final : public team::CriticJudge {
 public:
  ForkConsult(ForkAttempt attempt, const platform::Clock& clock);
  ~ForkConsult() override;
  ForkConsult(const ForkConsult&) = delete;
  ForkConsult& operator=(const ForkConsult&) = delete;

  // The text of the first JSON object of the reply, unparsed; none when no
  // reply came or it holds no closed object.
  std::optional<std::string> judge_json(std::string_view system, std::string user, std::stop_token stop = {});
  // The reply exactly as given (possibly empty); none when no reply came.
  std::optional<std::string> judge_text(std::string prompt, std::stop_token stop = {});
  // A seat's verdict; the seat's fail-open verdict (role, accepting, every
  // list empty) when no readable verdict came.
  team::RoleVerdict judge(std::string_view role, std::string_view system_prompt, std::string user_prompt,
                          std::stop_token stop) const override;

  // Ends the forked session when there is one. Idempotent.
  void close();

 private:
  std::optional<std::string> consult_turn(std::string prompt, std::stop_token stop) const;

  mutable std::mutex mutex_;
  ForkAttempt attempt_;
  const platform::Clock& clock_;
  bool closed_ = false;
};

}  // namespace tolvar::agent::session

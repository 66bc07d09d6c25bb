#pragma once

// The bound on a session's first answer. Until the base has answered once
// (text, reasoning, a tool call, an approval request or a turn it finished),
// every wait for its events ends when the bound since the first turn was
// handed over passes: the base is told to stop, the turn ends as failed with
// the base's last words, and every later turn on the session is refused with
// the same words, so a base that cannot reach its model ends the run at once
// instead of each turn waiting out its idle window, and no turn is started
// on it again. Once the base has answered, the watch steps aside.
//
// A base that says it is retrying (a notice) before its first answer ends
// the wait a short grace after that notice, in the notice's own words: the
// grace lets a base that falls back to another transport of the same
// endpoint (Codex goes from WebSockets to HTTPS) answer, and ends a refused
// endpoint within seconds instead of at the bound.

#include <chrono>
#include <memory>
#include <string>

#include "host/session/session.hpp"

namespace tolvar::host::session {

// TOLVAR_FIRST_TURN_SECS exactly as set (optional "+", digits, not 0); else
// 180: a real model under a long first prompt starts answering well within it.
std::chrono::seconds first_turn_timeout();

inline constexpr std::chrono::seconds kRetryNoticeGrace{10};

// `inner` under the watch; `base` is the base's display name for the failure
// text. Forks are read-only turns of a session that has already answered, so
// they are handed out as the inner session makes them.
std::unique_ptr<BaseSession> watch_first_answer(std::unique_ptr<BaseSession> inner, std::string base,
                                                std::chrono::nanoseconds bound,
                                                std::chrono::nanoseconds retry_grace = kRetryNoticeGrace);

}  // namespace tolvar::host::session

#pragma once

// Whether a base can answer a real call now, asked before the first turn.
// A base whose own status command says it is logged in is ready without a
// call, and one whose status command answered without naming a state is left
// unchecked. A base that says "not logged in" is not refused on that word
// alone: pointed at a model that needs no login (a local endpoint, a provider
// key in its own configuration, a free model) it still answers. So one short
// call is made, bounded by the first-answer bound, and its outcome decides;
// the base's own words of a failed call are kept for the user. A status
// command that did not answer in time gets the same short call: its silence
// is neither a login nor a refusal. The caller's stop ends the short call at
// once (its child ended and reaped) and decides nothing.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "host/driver.hpp"

namespace tolvar::host {

// TOLVAR_FIRST_ANSWER_SECS exactly as set (optional "+", digits, not 0); else
// 20, ample for a reachable model to answer a one-word question.
std::chrono::seconds first_answer_timeout();

enum class Readiness {
  Ready,       // logged in, or the short call answered
  Unchecked,   // the login state is unknown and no call was made
  Refused,     // the short call failed: `words` is what the base said
  NoAnswer,    // the short call gave no answer within the bound: `words` is the base's last output, maybe empty
  Cancelled,   // the caller stopped the check before it decided
};

struct ReadinessOutcome {
  Readiness state = Readiness::Unchecked;
  AuthStatus auth = AuthStatus::Unknown;  // what the status command said (NoAnswer: nothing in time)
  std::string words;
  bool operator==(const ReadinessOutcome&) const = default;
};

// What the base says while the short call waits (its warnings: a retry, a
// connection it cannot make), each new text once, on the call's thread.
using ReadinessNotice = std::function<void(const std::string&)>;

// The outcome for an installed base whose login probe gave `auth`; Cancelled
// once `stop` is requested. Never throws (nor does it let `notice` throw).
ReadinessOutcome check_readiness(const HostDriver& driver, AuthStatus auth, std::chrono::nanoseconds bound,
                                 std::stop_token stop = {}, const ReadinessNotice& notice = {});

// The lines of a base's failure text that say what went wrong: the text
// before a stack backtrace, without the display prefix of a failed run, our
// own account of its exit before the base's words and the notices Codex
// prints when its prompt comes on standard input, blank
// lines dropped, each trimmed, cut to 600 bytes at a character boundary.
std::string base_words(std::string_view failure);

}  // namespace tolvar::host

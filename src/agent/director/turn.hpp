#pragma once

// A director turn: one instruction driven to its end on the run's live
// session. It streams the base's text, reasoning and tool activity to the
// user, audits every tool call, answers approval requests (denying what the
// governance checks block, and by trust tier what would need the user),
// records token usage, retries
// transient base failures, re-drives a base that went silent once, and stops
// the base when the run's time budget runs out.

#include <string>
#include <variant>

#include "agent/session/event_wait.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

struct TurnReply {
  std::string reply;                   // the text of the turn since its last re-send
  bool verification_observed = false;  // a build, test or lint command ran during the turn
};

// The reply, or the failure text of a turn that could not be driven.
using TurnResult = std::variant<TurnReply, std::string>;

TurnResult director_turn(const session::SessionRun& run, std::string text, session::IdleWindows windows);

}  // namespace tolvar::agent::director

#pragma once

// Deciding an action the base asks approval for during a chat turn: what
// the governance checks block is denied whatever the tier (the decision all
// runs share); the rest by the trust tier in force at that moment, the allow
// rules in force for the turn and the trust model's approval rules. In the
// guarded tier, with a user at the terminal, an action no rule settles waits
// for the user's y or n (at most five minutes); an approval given there
// counts for the rest of the turn at once and is remembered for the project.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/session/approval_decision.hpp"
#include "agent/state/trust_mode.hpp"
#include "host/session/session.hpp"
#include "platform/clock.hpp"
#include "tui/chat/chat_slots.hpp"

namespace tolvar::tui::chat {

inline constexpr std::chrono::seconds kTrustPauseTimeout{300};

// Reads the trust tier in force (the UI's live trust mode) afresh.
using TrustTierReader = std::function<agent::state::TrustMode()>;

struct ApprovalScope {
  const agent::pipeline::AgentRunner& run;  // the turn's run: its rules, audit and slug
  const agent::events::EventSink& sink;
  const std::filesystem::path& project_root;
  bool interactive = false;
  PendingApprovalHolder& pending;
  const TrustTierReader& trust_tier;
  const platform::Clock& clock;
  std::stop_token stop;
  // The session the request came from; an approval remembered in the trust
  // ledger is written through it. None: written directly.
  host::session::BaseSession* session = nullptr;
};

using ApprovalVerdict = agent::session::ApprovalVerdict;

// The decision for one request, with its notices sent; the caller answers
// the base. `Stopped`: the turn was cancelled during a pause.
ApprovalVerdict decide_approval(const ApprovalScope& scope, const host::session::event::ApprovalRequest& request);

}  // namespace tolvar::tui::chat

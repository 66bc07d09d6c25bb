#pragma once

// Answering the approval requests a base sends during a run (OpenCode's
// permission requests, Codex's approval requests, Claude's permission
// prompts). The governance checks come first: a request whose call they
// block is denied whatever the trust tier, audited like a blocked tool call
// and told to the user. Only what they let through is left to the trust
// tier's rule, which differs by caller (a run with nobody to ask denies
// what would need the user; the chat may ask the user at the terminal).
//
// A call is blocked when the write floor fires (sensitive paths, this
// system's own governance files, secrets, password handling, server secrets
// in client code), when the destructive-command check fires, or when a
// content rule fires under a clause that blocks a call outright (the
// clauses the write hook blocks on). Other content findings are reported by
// the tool-use path and the checks after a phase; they do not deny.

#include <functional>
#include <optional>
#include <string>

#include "agent/pipeline/runner.hpp"
#include "governance/decision.hpp"
#include "host/session/session.hpp"

namespace tolvar::agent::session {

enum class ApprovalVerdict { Allow, Deny, Stopped };

// The trust tier's answer to a request the governance checks let through.
// `Stopped`: the run was stopped while the rule waited (nothing is answered).
using TierRule = std::function<ApprovalVerdict(const host::session::event::ApprovalRequest&)>;

// A finding that blocks a request, and the target of the call it fired on
// (a command's text, a written file's path).
struct ApprovalBlock {
  governance::Decision finding;
  std::string target;
};

// The finding that blocks the call the request describes, judged under the
// run's policy: every file of a request that covers several; a request
// without an input is judged by its summary (a command's text, a write's
// path). None when the checks let it through. Records nothing.
std::optional<ApprovalBlock> approval_block(const pipeline::AgentRunner& run,
                                            const host::session::event::ApprovalRequest& request);

// The decision every caller makes: a blocked request is denied (one audit
// row "block" with the clause, one notice), whatever the tier; any other is
// left to `tier_rule`.
ApprovalVerdict decide_approval(const pipeline::AgentRunner& run,
                                const host::session::event::ApprovalRequest& request, const TierRule& tier_rule);

// The tier rule of a run with nobody to ask: deny what may not run without
// the user (`needs_trust_pause` under the run's tier and the allow rules in
// force for the run), telling the user of each denial when `tell_denials`.
TierRule unattended_tier_rule(const pipeline::AgentRunner& run, bool tell_denials);

// `decide_approval` under the unattended rule; true when denied.
bool deny_unattended(const pipeline::AgentRunner& run, const host::session::event::ApprovalRequest& request,
                     bool tell_denials = true);

}  // namespace tolvar::agent::session

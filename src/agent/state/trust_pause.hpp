#pragma once

// Whether an action the base asks approval for must wait for the user,
// judged from the request's tool name and subject text alone.

#include <filesystem>
#include <string_view>

#include "agent/state/trust_ledger.hpp"
#include "agent/state/trust_mode.hpp"

namespace tolvar::agent::state {

// A shell tool ("bash", "shell", "run", ...) carries its command as the
// subject; a write tool ("write", "edit", ...) the path it writes; any other
// tool is judged as a read of its subject.
//
// True when the action may not run without the user: an irreversible action
// always; otherwise false when the tier needs no approval for it; otherwise
// true unless an allow rule of the ledger covers the action's class. An
// action that reaches outside the workspace is never covered by a rule.
bool needs_trust_pause(TrustMode tier, std::string_view tool, std::string_view subject,
                       const std::filesystem::path& project_root, const TrustLedger& ledger);

}  // namespace tolvar::agent::state

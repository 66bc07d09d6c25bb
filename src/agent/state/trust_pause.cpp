#include "agent/state/trust_pause.hpp"

#include <optional>
#include <string>

#include "agent/state/reversibility.hpp"
#include "governance/tool_call.hpp"

namespace tolvar::agent::state {

bool needs_trust_pause(TrustMode tier, std::string_view tool, std::string_view subject,
                       const std::filesystem::path& project_root, const TrustLedger& ledger) {
  std::string_view command;
  std::string_view path;
  switch (governance::tool_kind(tool)) {
    case governance::ToolKind::Commands: command = subject; break;
    case governance::ToolKind::Write: path = subject; break;
    case governance::ToolKind::Other: break;
  }

  if (always_escalates(reversibility_class(command, path))) return true;
  const std::optional<std::filesystem::path> root(project_root);
  if (!requires_approval(tier, command, path, root)) return false;
  // For an action that is not irreversible, the guarded tier asks exactly
  // when it reaches outside the workspace (a write there, or a redirect or
  // copy into it): no remembered rule may wave that through.
  if (requires_approval(TrustMode::Guarded, command, path, root)) return true;
  return !allow_rule_covers(ledger.allow_rules, command, path, root);
}

}  // namespace tolvar::agent::state

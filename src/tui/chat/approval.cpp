#include "tui/chat/approval.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent/state/run_rules.hpp"
#include "agent/state/trust_ledger.hpp"
#include "governance/audit_mask.hpp"
#include "governance/tool_call.hpp"
#include "i18n/catalog.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::tui::chat {

namespace {

namespace events = agent::events;
using agent::state::TrustMode;

// The request as the trust model reads it: a shell tool's subject is its
// command, a write tool's the path it writes; other tools name neither.
struct RequestAction {
  std::string_view command;
  std::string_view path;
};

RequestAction action_of(const host::session::event::ApprovalRequest& request) {
  switch (governance::tool_kind(request.tool)) {
    case governance::ToolKind::Commands: return {request.summary, {}};
    case governance::ToolKind::Write: return {{}, request.summary};
    case governance::ToolKind::Other: break;
  }
  return {};
}

void notice(const ApprovalScope& scope, std::string_view key, const std::string& tool, const std::string& subject) {
  scope.sink.emit(events::Log{i18n::t_args(key, {tool, subject})});
}

ApprovalVerdict pause_for_user(const ApprovalScope& scope, RequestAction action, const std::string& tool,
                               const std::string& subject) {
  const std::optional<std::filesystem::path> root(scope.project_root);
  const bool auto_would_allow = !agent::state::requires_approval(TrustMode::Auto, action.command, action.path, root);
  auto answer = std::make_shared<ApprovalAnswer>();
  notice(scope, "trust.pause.approve", tool, subject);
  scope.pending.store(ApprovalAnswer::Sender(answer), auto_would_allow);

  const ApprovalAnswer::Outcome outcome =
      answer->wait(scope.clock, scope.clock.later(kTrustPauseTimeout), scope.stop);
  clear_pending_approval(scope.pending);
  switch (outcome) {
    case ApprovalAnswer::Outcome::Stopped: return ApprovalVerdict::Stopped;
    case ApprovalAnswer::Outcome::Allowed: {
      // A risky command is never remembered; the allow still holds for this one.
      const auto remember = [&] {
        (void)agent::state::run_rules(scope.run).remember_approval(action.command, action.path);
      };
      // The base's turn is still running: under the governance watch the
      // ledger written now is tolvar's own change, kept rather than put back.
      if (scope.session != nullptr) {
        const std::filesystem::path ledger =
            agent::state::trust_ledger_path(scope.project_root).lexically_relative(scope.project_root);
        scope.session->own_governance_write(ledger.generic_string(), remember);
      } else {
        remember();
      }
      notice(scope, "trust.pause.allowed", tool, subject);
      return ApprovalVerdict::Allow;
    }
    case ApprovalAnswer::Outcome::TimedOut: notice(scope, "trust.pause.timeout", tool, subject); break;
    case ApprovalAnswer::Outcome::Denied:
    case ApprovalAnswer::Outcome::Closed: break;
  }
  notice(scope, "trust.pause.denied", tool, subject);
  return ApprovalVerdict::Deny;
}

TrustMode normal_tier(const TrustTierReader& reader) {
  const TrustMode tier = reader ? reader() : TrustMode::Guarded;
  return tier == TrustMode::Plan || tier == TrustMode::Auto ? tier : TrustMode::Guarded;
}

// The chat's trust-tier rule, for a request the governance checks let through.
ApprovalVerdict chat_tier_decision(const ApprovalScope& scope, const host::session::event::ApprovalRequest& request) {
  const TrustMode tier = normal_tier(scope.trust_tier);
  const RequestAction action = action_of(request);
  const std::optional<std::filesystem::path> root(scope.project_root);
  // Shown as audited: a credential in a command never reaches the screen.
  const std::string subject = governance::mask_audit_text(request.summary);

  // The turn's allow rules: one that appeared on disk meanwhile counts from the next turn.
  const std::set<std::string> allow_rules = agent::state::run_rules(scope.run).allow_rules();
  const bool covered = agent::state::allow_rule_covers(allow_rules, action.command, action.path, root);
  const bool read_only = agent::state::classify_action(action.command, action.path) == agent::state::ActionKind::Read;
  if (!read_only && tier == TrustMode::Guarded && scope.interactive && !covered)
    return pause_for_user(scope, action, request.tool, subject);

  // A remembered rule never waves through what the rules still flag (an
  // irreversible action, a write or redirect outside the workspace).
  if (agent::state::requires_approval(tier, action.command, action.path, root)) {
    notice(scope, "continuous.dangerous_action_denied", request.tool, subject);
    return ApprovalVerdict::Deny;
  }
  return ApprovalVerdict::Allow;
}

}  // namespace

ApprovalVerdict decide_approval(const ApprovalScope& scope, const host::session::event::ApprovalRequest& request) {
  return agent::session::decide_approval(scope.run, request,
                                         [&](const auto& asked) { return chat_tier_decision(scope, asked); });
}

}  // namespace tolvar::tui::chat

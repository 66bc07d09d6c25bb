#include "agent/session/approval_decision.hpp"

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/slug.hpp"
#include "agent/session/tool_audit.hpp"
#include "agent/state/run_rules.hpp"
#include "agent/state/trust_ledger.hpp"
#include "agent/state/trust_pause.hpp"
#include "governance/audit_log.hpp"
#include "governance/audit_mask.hpp"
#include "i18n/catalog.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::agent::session {

namespace {

using host::session::event::ApprovalRequest;
using nlohmann::json;

// The clauses whose findings stop a call outright; the write floor's checks
// and the destructive-command check fire under these alone.
constexpr std::array<std::string_view, 5> kBlockingClauses = {"QK-SEC-001", "QK-SEC-002", "QK-SEC-003",
                                                              "QK-SEC-018", "QK-SEC-026"};

bool clause_blocks(std::string_view clause) {
  for (std::string_view blocking : kBlockingClauses)
    if (clause == blocking) return true;
  return false;
}

// The calls a request covers, each as a tool input: the files listed under
// "changes", else the input itself, else what the summary names.
std::vector<json> approval_calls(governance::ToolKind kind, const ApprovalRequest& request) {
  std::vector<json> calls;
  if (request.input.is_object()) {
    if (const auto changes = request.input.find("changes"); changes != request.input.end() && changes->is_array()) {
      for (const json& change : *changes)
        if (change.is_object()) calls.push_back(change);
      if (!calls.empty()) return calls;
    }
  }
  // One call: its input, with the summary as its target when the input
  // names none (a base that gave only a summary, or keys we do not read).
  json call = request.input.is_object() ? request.input : json::object();
  if (tool_call_target(read_session_tool_call(request.tool, call)).empty()) {
    switch (kind) {
      case governance::ToolKind::Commands: call["command"] = request.summary; break;
      case governance::ToolKind::Write: call["file_path"] = request.summary; break;
      case governance::ToolKind::Other: break;
    }
  }
  calls.push_back(std::move(call));
  return calls;
}

// What an audit row and a notice name as the call's target.
std::string approval_target(const governance::ToolCall& call, const ApprovalRequest& request) {
  std::string target = tool_call_target(call);
  return target.empty() ? request.summary : target;
}

}  // namespace

std::optional<ApprovalBlock> approval_block(const pipeline::AgentRunner& run, const ApprovalRequest& request) {
  const governance::ToolKind kind = governance::tool_kind(request.tool);
  if (kind == governance::ToolKind::Other) return std::nullopt;
  const governance::GovernancePolicy& policy = state::run_rules(run).policy();
  // The whole-server switch only matters to the content rules of a write;
  // when it cannot be told, every content rule applies.
  bool static_frontend = false;
  try {
    static_frontend = kind == governance::ToolKind::Write && is_static_frontend_only(run);
  } catch (const std::exception&) {
    static_frontend = false;
  }
  for (const json& input : approval_calls(kind, request)) {
    const governance::ToolCall call = read_session_tool_call(request.tool, input);
    governance::Decision decision = decide_tool_call(call, run.project_root, policy, static_frontend);
    if (decision.fired && (kind == governance::ToolKind::Commands || clause_blocks(decision.clause)))
      return ApprovalBlock{std::move(decision), approval_target(call, request)};
  }
  return std::nullopt;
}

ApprovalVerdict decide_approval(const pipeline::AgentRunner& run, const ApprovalRequest& request,
                                const TierRule& tier_rule) {
  std::optional<ApprovalBlock> block;
  try {
    block = approval_block(run, request);
  } catch (const std::exception& error) {
    // A request the checks could not judge is not let through unseen: it is
    // denied under the clause of the check that could not run.
    const bool command = governance::tool_kind(request.tool) == governance::ToolKind::Commands;
    block = ApprovalBlock{governance::unfinished_check(
                              command ? governance::ToolKind::Commands : governance::ToolKind::Write, error.what()),
                          request.summary};
  }
  if (!block) return tier_rule ? tier_rule(request) : ApprovalVerdict::Deny;

  // The writer masks credentials in the target before the row is stored.
  governance::append_tool_call_audit(run.project_root, request.tool, block->target, "block", block->finding.clause,
                                     "denied at the base's approval request: " + block->finding.message,
                                     quality::resolve_slug(run));
  run.say(i18n::t_args("governance.approval_denied",
                       {block->finding.clause, request.tool, governance::mask_audit_text(block->target)}));
  return ApprovalVerdict::Deny;
}

TierRule unattended_tier_rule(const pipeline::AgentRunner& run, bool tell_denials) {
  return [&run, tell_denials](const ApprovalRequest& request) {
    state::TrustLedger ledger;
    ledger.allow_rules = state::run_rules(run).allow_rules();
    const bool deny = state::needs_trust_pause(run.trust, request.tool, request.summary, run.project_root, ledger);
    if (!deny) return ApprovalVerdict::Allow;
    if (tell_denials)
      run.say(i18n::t_args("continuous.dangerous_action_denied",
                           {request.tool, governance::mask_audit_text(request.summary)}));
    return ApprovalVerdict::Deny;
  };
}

bool deny_unattended(const pipeline::AgentRunner& run, const ApprovalRequest& request, bool tell_denials) {
  return decide_approval(run, request, unattended_tier_rule(run, tell_denials)) != ApprovalVerdict::Allow;
}

}  // namespace tolvar::agent::session

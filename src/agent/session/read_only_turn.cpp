#include "agent/session/read_only_turn.hpp"

#include <exception>
#include <string>
#include <variant>

#include "agent/session/approval_decision.hpp"
#include "agent/quality/slug.hpp"
#include "agent/session/tool_audit.hpp"
#include "governance/audit_log.hpp"
#include "governance/audit_mask.hpp"
#include "i18n/catalog.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::agent::session {

namespace {

namespace ev = host::session::event;

constexpr std::string_view kReadOnlyClause = "read-only turn";
constexpr std::string_view kReadOnlyReason = "a read-only turn may not change anything";

ReadOnlyStep deny_in_read_only_turn(const pipeline::AgentRunner& run, host::session::BaseSession& base,
                                    const ev::ApprovalRequest& request, std::string_view turn) {
  // Nothing is approved here. The governance checks still come first, so a
  // request they block is audited and told under its clause; any other is
  // refused as read-only, audited and told as well.
  (void)decide_approval(run, request, [&run, turn](const ev::ApprovalRequest& asked) {
    governance::append_tool_call_audit(run.project_root, asked.tool, asked.summary, "block", "",
                                       std::string("denied at the base's approval request: ") +
                                           std::string(kReadOnlyReason),
                                       quality::resolve_slug(run));
    run.say(i18n::t_args("continuous.tool_call_blocked",
                         {std::string(turn), std::string(kReadOnlyClause), std::string(kReadOnlyReason),
                          governance::mask_audit_text(asked.summary)}));
    return ApprovalVerdict::Deny;
  });
  try {
    base.respond_approval(request.request_id, /*deny=*/true);
  } catch (const std::exception&) {
    return ReadOnlyStep::End;  // an unanswered request would hold the turn
  }
  return ReadOnlyStep::Continue;
}

ReadOnlyStep govern_read_only_tool_use(const pipeline::AgentRunner& run, const ev::ToolUse& use,
                                       std::string_view turn) {
  const std::string subject = runtime::tool_call_subject(use.input);
  const governance::Decision decision = record_tool_call_audit(run, use.name, subject, use.input);
  // Shown as audited: a credential in the subject never reaches the screen.
  const std::string shown = governance::mask_audit_text(subject);
  run.events.emit(events::Stream{runtime::StreamEvent{
      runtime::StreamEvent::ToolUse{use.name, shown, runtime::file_edits_from_tool_input(use.name, use.input)}}});
  if (decision.fired) {
    run.say(i18n::t_args("continuous.tool_call_blocked",
                         {std::string(turn), decision.clause, decision.message, shown}));
    return ReadOnlyStep::End;
  }
  if (governance::tool_kind(use.name) == governance::ToolKind::Write) {
    run.say(i18n::t_args("continuous.tool_call_blocked",
                         {std::string(turn), std::string(kReadOnlyClause), std::string(kReadOnlyReason), shown}));
    return ReadOnlyStep::End;
  }
  return ReadOnlyStep::Continue;
}

}  // namespace

ReadOnlyStep govern_read_only_event(const pipeline::AgentRunner& run, host::session::BaseSession& base,
                                    const host::session::SessionEvent& event, std::string_view turn) {
  try {
    if (const auto* approval = std::get_if<ev::ApprovalRequest>(&event))
      return deny_in_read_only_turn(run, base, *approval, turn);
    if (const auto* use = std::get_if<ev::ToolUse>(&event)) return govern_read_only_tool_use(run, *use, turn);
  } catch (const std::exception&) {
    // A turn whose call could not be governed is not trusted to go on.
    return ReadOnlyStep::End;
  }
  return ReadOnlyStep::Continue;
}

}  // namespace tolvar::agent::session

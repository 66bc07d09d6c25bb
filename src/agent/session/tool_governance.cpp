#include "agent/session/tool_governance.hpp"

#include <exception>
#include <optional>
#include <string>

#include "agent/pipeline/blocks.hpp"
#include "agent/quality/slug.hpp"
#include "agent/session/base_questions.hpp"
#include "agent/session/tool_audit.hpp"
#include "governance/audit_log.hpp"
#include "governance/audit_mask.hpp"
#include "i18n/catalog.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::agent::session {

bool write_governance_context(const pipeline::AgentRunner& run) { return pipeline::write_governance_context(run); }

void govern_tool_call(const pipeline::AgentRunner& run, const events::EventSink& sink,
                      const governance::GovernancePolicy& policy, state::Phase phase, std::string_view tool_name,
                      const nlohmann::json& input) {
  try {
    const bool static_frontend = session::write_governance_context(run);
    const governance::ToolCall call = read_session_tool_call(tool_name, input);
    const governance::Decision decision = decide_tool_call(call, run.project_root, policy, static_frontend);

    // Other tools are shown by what they read or look for.
    std::string target =
        call.kind == governance::ToolKind::Other ? runtime::tool_call_subject(input) : tool_call_target(call);
    std::optional<BaseQuestionText> asked = surface_ask_question(tool_name, input);
    if (!asked) asked = handle_plan_mode_exit(tool_name, input);
    if (asked) {
      target = asked->summary;
      sink.emit(events::Log{asked->text});
    }

    // What the user sees of the call carries no credential either: a command
    // holding a key is shown as the audit stores it.
    const std::string shown = governance::mask_audit_text(target);
    sink.emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::ToolUse{
        std::string(tool_name), shown, runtime::file_edits_from_tool_input(tool_name, input)}}});

    // The writer masks credentials in the target before the row is stored.
    governance::append_tool_call_audit(run.project_root, tool_name, target, decision.fired ? "block" : "allow",
                                       decision.clause, decision.message, quality::resolve_slug(run));

    if (decision.fired) {
      sink.emit(events::Log{i18n::t_args("continuous.tool_call_blocked",
                                         {state::phase_name(phase), decision.clause, decision.message, shown})});
    }
  } catch (const std::exception&) {
    // Governance of the stream fails open; the checks after the phase and
    // the quality gate look at the written files again.
  }
}

}  // namespace tolvar::agent::session

#include "agent/session/tool_audit.hpp"

#include <exception>

#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/run_rules.hpp"
#include "governance/audit_log.hpp"
#include "governance/rules.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/shell_check.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::agent::session {

namespace {

const std::string* string_member(const nlohmann::json& input, const char* key) {
  if (!input.is_object()) return nullptr;
  const auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::string tool_command_text(const nlohmann::json& input) {
  if (const std::string* command = string_member(input, "command")) return *command;
  if (const std::string* cmd = string_member(input, "cmd")) return *cmd;
  return "";
}

bool is_static_frontend_only(const state::RunContext& run) {
  return !quality::needs_backend(run.requirement, run.project_root, quality::resolve_slug(run));
}

governance::Decision decide_tool_call(ToolClass kind, const nlohmann::json& input,
                                      const governance::GovernancePolicy& policy, bool static_frontend_only) {
  switch (kind) {
    case ToolClass::Command:
      return governance::check_destructive_command(tool_command_text(input));
    case ToolClass::Write: {
      const std::string path = runtime::edited_path_from_tool_input(input);
      const std::string content = runtime::new_text_from_tool_input(input);
      // The floor holds whatever the project's rules file switches off.
      governance::Decision floor = governance::pre_write_floor_decision(path, content);
      if (floor.fired) return floor;
      return governance::scan_content_with_policy(path, content, policy, static_frontend_only);
    }
    case ToolClass::Other:
      break;
  }
  return governance::Decision::pass();
}

governance::Decision record_tool_call_audit(const pipeline::AgentRunner& run, std::string_view tool_name,
                                            std::string_view subject, const nlohmann::json& input) {
  try {
    const governance::GovernancePolicy& policy = state::run_rules(run).policy();
    const ToolClass kind = classify_tool(tool_name);
    // The whole-server switch only matters to the content rules of a write.
    const bool static_frontend = kind == ToolClass::Write && is_static_frontend_only(run);
    const governance::Decision decision = decide_tool_call(kind, input, policy, static_frontend);
    // The writer masks credentials in the subject before the row is stored.
    governance::append_tool_call_audit(run.project_root, tool_name, subject, decision.fired ? "block" : "allow",
                                       decision.clause, decision.message, quality::resolve_slug(run));
    return decision;
  } catch (const std::exception&) {
    // Auditing never stops a turn.
  }
  return governance::Decision::pass();
}

}  // namespace tolvar::agent::session

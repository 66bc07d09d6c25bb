/*
 * Flattens a tool call's JSON input into plain strings, has governance judge it, and records the
 * result. The steps run in a fixed order: read the call, decide it, append the audit row.
 * record_tool_call_audit runs all three and turns an exception while judging into a decision of
 * its own, whereas govern_tool_call uses the read and decide steps directly and lets the call pass
 * when they throw. No state is kept here between calls; the policy comes from the run or the
 * caller.
 */
#include "agent/session/tool_audit.hpp"

#include <algorithm>
#include <exception>

#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/run_rules.hpp"
#include "core/env.hpp"
#include "governance/audit_log.hpp"

namespace tolvar::agent::session {

namespace {

bool is_judged_key(std::string_view key) {
  const auto keys = governance::judged_input_keys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Walks depth first and keeps only string values: iterating a JSON object yields its values, so
// member names are not collected, and numbers, booleans and nulls add nothing.
void collect_strings(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_structured()) {
    for (const auto& element : value) collect_strings(element, out);
  }
}

// The order of the tests matters. Text is taken first, so a judged key reaches the unreadable
// branch only with a number, boolean, array or object. Null counts as absent. One bad judged
// member marks the whole input, but the loop still gathers the rest.
governance::ToolInput flattened(const nlohmann::json& input) {
  governance::ToolInput out;
  if (!input.is_object()) {
    out.unreadable = true;
    return out;
  }
  for (const auto& [key, value] : input.items()) {
    if (value.is_string()) {
      out.members[key].push_back(value.get<std::string>());
    } else if (value.is_null()) {
      continue;
    } else if (is_judged_key(key)) {
      out.unreadable = true;
    } else if (key == "edits" && value.is_array()) {
      for (const auto& edit : value) {
        if (!edit.is_object()) {
          collect_strings(edit, out.nested_strings);
          continue;
        }
        // For {"old_string": "a", "new_string": "b"}, "b" goes to edit_new_strings and "a" to
        // nested_strings, so text being written stays apart from text merely mentioned.
        for (const auto& [edit_key, member] : edit.items()) {
          if (edit_key == "new_string" && member.is_string()) out.edit_new_strings.push_back(member.get<std::string>());
          else collect_strings(member, out.nested_strings);
        }
      }
    } else {
      collect_strings(value, out.nested_strings);
    }
  }
  return out;
}

}  // namespace

governance::ToolCall read_session_tool_call(std::string_view tool_name, const nlohmann::json& input) {
  const std::string name(tool_name);
  return governance::read_tool_call(std::span<const std::string>(&name, 1), flattened(input));
}

std::string tool_call_target(const governance::ToolCall& call) {
  if (call.kind == governance::ToolKind::Commands && !call.commands.empty()) return call.commands.front();
  if (call.kind == governance::ToolKind::Write && !call.write.paths.empty()) return call.write.paths.front();
  return "";
}

bool is_static_frontend_only(const state::RunContext& run) {
  return !quality::needs_backend(run.requirement, run.project_root, quality::resolve_slug(run));
}

governance::Decision decide_tool_call(const governance::ToolCall& call, const std::filesystem::path& project_root,
                                      const governance::GovernancePolicy& policy, bool static_frontend_only) {
  // Leaves before HOME is read or a place is built, so tools that neither write nor run commands
  // pass whatever the policy says.
  if (call.kind == governance::ToolKind::Other) return governance::Decision::pass();
  std::optional<std::filesystem::path> home;
  if (const std::optional<std::string> value = env::get("HOME"); value && !value->empty()) home = *value;
  // The base runs in the project root: its relative paths start there.
  const governance::GovernedPlace place =
      governance::GovernedPlace::at(project_root, project_root, home, governance::Lookup::OnDemand);
  // Ignores its argument: the answer was settled by the caller for the whole project.
  const governance::FrontendFlag frontend = [static_frontend_only](std::string_view) { return static_frontend_only; };
  return governance::judge_tool_call(call, &place, policy, governance::RuleScope::AllFindings, frontend);
}

governance::Decision record_tool_call_audit(const pipeline::AgentRunner& run, std::string_view tool_name,
                                            std::string_view subject, const nlohmann::json& input) {
  // Taken from the name alone, outside the try, so the handler still has a kind if loading the
  // policy or reading the input throws.
  governance::ToolKind kind = governance::tool_kind(tool_name);
  governance::Decision decision;
  try {
    const governance::GovernancePolicy& policy = state::run_rules(run).policy();
    const governance::ToolCall call = read_session_tool_call(tool_name, input);
    kind = call.kind;
    // The whole-server switch only matters to the content rules of a write.
    const bool static_frontend = kind == governance::ToolKind::Write && is_static_frontend_only(run);
    decision = decide_tool_call(call, run.project_root, policy, static_frontend);
  } catch (const std::exception& error) {
    // A write or a command the check could not judge is not let through.
    decision = governance::unfinished_check(kind, error.what());
  }
  try {
    // The writer masks credentials in the subject before the row is stored.
    governance::append_tool_call_audit(run.project_root, tool_name, subject, decision.fired ? "block" : "allow",
                                       decision.clause, decision.message, quality::resolve_slug(run));
  } catch (const std::exception&) {
    // A lost row never turns a block into an allow.
  }
  return decision;
}

}  // namespace tolvar::agent::session

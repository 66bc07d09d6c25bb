#include "app/mcp/governance_tools.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/commands/hook_payload.hpp"
#include "core/env.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "governance/audit_mask.hpp"
#include "governance/clauses.hpp"
#include "governance/policy_file.hpp"
#include "governance/tool_call.hpp"

namespace tolvar::app::mcp {

namespace {

constexpr std::size_t kAuditTailLines = 10;
constexpr std::string_view kPassText = "PASS: no governance violations detected.";

}  // namespace

ToolOutput verdict_output(const governance::Decision& decision) {
  if (!decision.fired) return ToolOutput{.text = std::string(kPassText), .blocked = false};
  // A finding only the user can settle: not to be run before they confirm it.
  if (decision.ask) return ToolOutput{.text = "ASK (" + decision.clause + "): " + decision.message, .blocked = true};
  return ToolOutput{.text = "BLOCKED (" + decision.clause + "): " + decision.message, .blocked = true};
}

ToolArguments tool_arguments(const json::Value& args, std::string_view line) {
  ToolArguments out = line.empty() ? ToolArguments{} : commands::read_call_arguments(line);
  if (args.is_object()) {
    for (const auto& [name, value] : args.items()) {
      if (!value.is_string()) continue;
      std::vector<std::string>& values = out[name];
      const std::string& text = value.get_ref<const std::string&>();
      if (std::find(values.begin(), values.end(), text) == values.end()) values.push_back(text);
    }
  }
  return out;
}

namespace {

// The project at the server's directory, where `~` is the server's HOME.
governance::GovernedPlace server_place(const ToolContext& context) {
  std::optional<std::filesystem::path> home;
  if (const std::optional<std::string> value = env::get("HOME"); value && !value->empty()) home = *value;
  return governance::GovernedPlace::at(context.cwd, context.cwd, home);
}

// The call an MCP verdict tool is asked about, read by governance's one
// reader: the arguments are the tool's input.
governance::ToolCall asked_call(std::string_view tool, const ToolArguments& args) {
  governance::ToolInput input;
  input.members = args;
  const std::string name(tool);
  return governance::read_tool_call(std::span<const std::string>(&name, 1), std::move(input));
}

// The row of a verdict that stops the call, written as tolvar's hook writes
// its own: the server runs where the base started it, inside the base's
// floor, where no row can be sealed. A pass writes nothing (an unsealed
// allow would vouch for nothing), and only a project tolvar keeps its state
// in is written to.
void audit_verdict(const ToolContext& context, std::string_view tool, const governance::ToolCall& call,
                   const governance::Decision& decision) {
  if (!decision.fired) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(context.cwd / ".tolvar", ec))) return;
  const std::vector<std::string>& given = call.kind == governance::ToolKind::Commands ? call.commands : call.write.paths;
  const std::string subject = given.empty() ? std::string() : given.back();
  (void)governance::append_hook_audit(context.cwd, tool, subject, decision.ask ? "warn" : "block", decision.clause,
                                      decision.message, "");
}

}  // namespace

ToolOutput govern_file(const ToolArguments& args, const ToolContext& context,
                       const governance::GovernancePolicy& policy) {
  governance::ToolCall call = asked_call("Write", args);
  // The tools answer for the project alone, with no kernel floor behind
  // their verdict: a write that lands outside it is not the project's.
  call.write.deny_outside = true;
  const governance::GovernedPlace place = server_place(context);
  const governance::Decision decision =
      governance::judge_tool_call(call, &place, policy, governance::RuleScope::AllFindings);
  audit_verdict(context, "govern_file", call, decision);
  return verdict_output(decision);
}

ToolOutput govern_command(const ToolArguments& args, const ToolContext& context) {
  const governance::GovernedPlace place = server_place(context);
  const governance::ToolCall call = asked_call("Bash", args);
  const governance::Decision decision = governance::judge_tool_call(call, &place, governance::GovernancePolicy{},
                                                                    governance::RuleScope::AllFindings);
  audit_verdict(context, "govern_command", call, decision);
  return verdict_output(decision);
}

Json audit_tail(const std::filesystem::path& log) {
  Json tail = Json::array();
  const files::RegularFileRead read = files::read_regular_file(log, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return tail;

  // Each line is judged alone: one that is not UTF-8 or not JSON is passed
  // over, and never hides the rows around it.
  const std::vector<std::string_view> lines = text::split_lines(read.bytes);
  std::vector<Json> newest_first;
  for (auto it = lines.rbegin(); it != lines.rend() && newest_first.size() < kAuditTailLines; ++it) {
    const std::string_view line = text::trim(*it);
    if (line.empty() || !text::is_valid_utf8(line)) continue;
    if (std::optional<json::Value> value = json::parse_value(line); value && value->is_object()) {
      // Rows written before a credential shape was known are masked on the way out too.
      for (auto& [key, member] : value->items())
        if (member.is_string()) member = governance::mask_audit_text(member.get<std::string>());
      newest_first.emplace_back(*value);
    }
  }
  std::reverse(newest_first.begin(), newest_first.end());
  for (Json& value : newest_first) tail.push_back(std::move(value));
  return tail;
}

Json governance_summary(const json::Value& args, const ToolContext& context,
                        const std::function<std::ostream&()>& warnings) {
  const std::filesystem::path root = tool_project_root(args, context);
  const governance::GovernancePolicy policy = governance::load_governance_policy(root, warnings);
  return Json{
      {"audit_tail", audit_tail(governance::tool_call_log_path(root))},
      {"disabled_clauses", policy.disabled_clauses},
      {"excluded_paths", policy.excluded_paths},
      {"extra_blocked_domains", policy.extra_blocked_domains},
      {"total_clauses", governance::host_spec_clauses().size()},
  };
}

}  // namespace tolvar::app::mcp

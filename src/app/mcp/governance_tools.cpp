#include "app/mcp/governance_tools.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "governance/clauses.hpp"
#include "governance/policy_file.hpp"
#include "governance/rules.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/shell_check.hpp"

namespace tolvar::app::mcp {

namespace {

constexpr std::size_t kAuditTailLines = 10;
constexpr std::string_view kPassText = "PASS: no governance violations detected.";

}  // namespace

ToolOutput verdict_output(const governance::Decision& decision) {
  if (!decision.fired) return ToolOutput{.text = std::string(kPassText), .blocked = false};
  return ToolOutput{.text = "BLOCKED (" + decision.clause + "): " + decision.message, .blocked = true};
}

ToolOutput govern_file(const json::Value& args, const governance::GovernancePolicy& policy) {
  const std::string path = text_argument_or_empty(args, "file_path");
  const std::string content = text_argument_or_empty(args, "content");
  governance::Decision decision = governance::pre_write_floor_decision(path, content);
  if (!decision.fired) decision = governance::scan_content_with_policy(path, content, policy, false);
  return verdict_output(decision);
}

ToolOutput govern_command(const json::Value& args) {
  return verdict_output(governance::check_destructive_command(text_argument_or_empty(args, "command")));
}

Json audit_tail(const std::filesystem::path& log) {
  Json tail = Json::array();
  const files::RegularFileRead read = files::read_regular_file(log, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return tail;

  const std::vector<std::string_view> lines = text::split_lines(read.bytes);
  std::vector<Json> newest_first;
  std::size_t taken = 0;
  for (auto it = lines.rbegin(); it != lines.rend() && taken < kAuditTailLines; ++it) {
    if (text::trim(*it).empty()) continue;
    ++taken;  // a line that is not JSON still uses up its place
    if (std::optional<json::Value> value = json::parse_value(*it)) newest_first.emplace_back(*value);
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

#include "app/commands/hook_checks.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "governance/client_state_checks.hpp"
#include "governance/injection_checks.hpp"
#include "governance/rules.hpp"
#include "governance/secrets.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/shell_check.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using governance::Decision;

namespace {

constexpr std::array<std::string_view, 6> kWriteTools = {"Edit",         "Write", "MultiEdit", "create_file",
                                                         "NotebookEdit", "str_replace_editor"};
constexpr std::array<std::string_view, 8> kShellTools = {"run",     "Bash",    "bash",    "exec",
                                                         "shell",   "Execute", "Command", "Terminal"};
// The only clauses of a rule-table finding that the write hook blocks on.
constexpr std::array<std::string_view, 5> kHardBlockClauses = {"QK-SEC-001", "QK-SEC-002", "QK-SEC-003",
                                                               "QK-SEC-018", "QK-SEC-026"};

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& list) {
  for (std::string_view item : list)
    if (item == word) return true;
  return false;
}

bool active(const HookEnvironment& env) { return env.govern_root && !env.govern_root->empty(); }

// Strict: one JSON object (struct-as-array is not a payload), only white
// space after it. Nothing when the payload does not fit.
template <class Payload>
std::optional<Payload> parse_payload(std::string_view input) {
  const std::string_view body = text::trim_ascii(input);
  if (body.empty() || body.front() != '{') return std::nullopt;
  try {
    return json::read_document<Payload>(input);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

// The path split into its root ("/" or empty) and normalised components:
// "." dropped, ".." removing the component before it (nothing when none).
struct NormalPath {
  bool absolute = false;
  std::vector<std::string> parts;
};

NormalPath normalize(const fs::path& path) {
  NormalPath out;
  out.absolute = path.has_root_directory();
  for (const fs::path& part : path.relative_path()) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    out.parts.push_back(s);
  }
  return out;
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  return ec ? path : c;
}

// The text a write puts into the file, as the tool call carries it.
std::string written_text(const records::ToolInput& input) {
  std::string joined;
  bool any = false;
  for (const records::EditHunk& hunk : input.edits) {
    if (!hunk.new_string) continue;
    if (any) joined.push_back('\n');
    joined += *hunk.new_string;
    any = true;
  }
  if (any) return joined;
  if (input.content) return *input.content;
  if (input.new_source) return *input.new_source;
  if (input.new_string) return *input.new_string;
  return {};
}

// The write floor of the hook, first fired wins: the same checks as the
// floor of every other write entry (the secret detector judges any file
// type, so a key pasted into a notebook or a Makefile is caught too). Not
// guarded one by one: a check that breaks is reported by the decision guard.
Decision hook_write_floor(std::string_view path, std::string_view content) {
  for (auto check : {&governance::check_sensitive_path_write, &governance::check_governance_file_write,
                     &governance::detect_secrets, &governance::check_password_handling,
                     &governance::check_client_bundle_secret}) {
    Decision d = check(path, content);
    if (d.fired) return d;
  }
  return Decision::pass();
}

std::optional<fs::path> nearest_workspace_root(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    if (fs::is_directory(dir / ".tolvar", ec)) return dir;
    if (!dir.has_relative_path() || dir == dir.parent_path()) return std::nullopt;
  }
}

struct ProjectContext {
  bool static_frontend_only = false;
  static constexpr std::string_view json_name = "ProjectContext";
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("static_frontend_only", &ProjectContext::static_frontend_only));
  }
};

std::string outcome_word(const json::Value& response) {
  if (!response.is_object()) return "ok";
  if (const auto it = response.find("success"); it != response.end() && it->is_boolean() && !it->get<bool>())
    return "failed";
  if (const auto it = response.find("interrupted"); it != response.end() && it->is_boolean() && it->get<bool>())
    return "failed";
  if (const auto it = response.find("error"); it != response.end()) {
    const bool empty_text = it->is_string() && it->get_ref<const std::string&>().empty();
    if (!it->is_null() && !empty_text) return "failed";
  }
  return "ok";
}

}  // namespace

bool write_inside_root(std::string_view path, std::string_view root, const std::optional<fs::path>& cwd) {
  fs::path resolved(path);
  if (!resolved.is_absolute()) {
    if (!cwd) return true;  // nothing to resolve against: judge it as inside
    resolved = canonical_or_same(*cwd) / resolved;
  }
  const NormalPath target = normalize(resolved);
  const NormalPath base = normalize(canonical_or_same(fs::path(root)));
  if (target.absolute != base.absolute || target.parts.size() < base.parts.size()) return false;
  for (std::size_t i = 0; i < base.parts.size(); ++i)
    if (target.parts[i] != base.parts[i]) return false;
  return true;
}

bool read_static_frontend_only(const std::optional<std::string>& path, const std::optional<fs::path>& cwd) {
  std::optional<fs::path> start;
  if (path) {
    fs::path resolved(*path);
    if (!resolved.is_absolute() && cwd) resolved = *cwd / resolved;
    start = resolved.has_parent_path() ? resolved.parent_path() : resolved;
  } else {
    start = cwd;
  }
  if (!start) return false;
  std::optional<fs::path> workspace = nearest_workspace_root(*start);
  if (!workspace && path && cwd) workspace = nearest_workspace_root(*cwd);
  if (!workspace) return false;
  std::ifstream in(*workspace / ".tolvar" / "governance-context.json", std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto context = parse_payload<ProjectContext>(text);
  return context && context->static_frontend_only;
}

Decision pre_write_check(std::string_view input, const HookEnvironment& env,
                         const governance::GovernancePolicy& policy) {
  if (!active(env)) return Decision::pass();
  const auto payload = parse_payload<PreToolUsePayload>(input);
  if (!payload || !one_of(payload->tool_name, kWriteTools)) return Decision::pass();
  const records::ToolInput& tool = payload->tool_input;

  const std::optional<std::string>& target = tool.file_path ? tool.file_path : tool.notebook_path;
  const bool has_path = target && !target->empty();
  if (has_path && !write_inside_root(*target, *env.govern_root, env.cwd)) return Decision::pass();

  const std::string path = has_path ? *target : std::string();
  const std::string content = written_text(tool);
  if (Decision floor = hook_write_floor(path, content); floor.fired) return floor;

  const bool static_frontend_only =
      read_static_frontend_only(has_path ? std::optional<std::string>(path) : std::nullopt, env.cwd);
  Decision scan = governance::scan_content_with_policy(path, content, policy, static_frontend_only);
  if (scan.fired && one_of(std::string_view(scan.clause), kHardBlockClauses)) return scan;
  return Decision::pass();
}

Decision pre_bash_check(std::string_view input, const HookEnvironment& env) {
  if (!active(env)) return Decision::pass();
  const auto payload = parse_payload<PreToolUsePayload>(input);
  if (!payload || !one_of(payload->tool_name, kShellTools)) return Decision::pass();
  const records::ToolInput& tool = payload->tool_input;
  const std::optional<std::string>& command = tool.command ? tool.command : tool.cmd ? tool.cmd : tool.script;
  if (!command || command->empty()) return Decision::pass();
  return governance::check_destructive_command(*command);
}

void tool_audit_check(std::string_view input, const HookEnvironment& env) {
  if (!active(env)) return;
  const auto payload = parse_payload<PostToolUsePayload>(input);
  if (!payload) return;
  const std::string_view tool = text::trim(payload->tool_name);
  if (tool.empty()) return;
  const records::ToolInput& in = payload->tool_input;
  const std::optional<std::string>& target = in.file_path ? in.file_path
                                             : in.command ? in.command
                                             : in.cmd     ? in.cmd
                                                          : in.script;
  const fs::path root = env.cwd.value_or(fs::path("."));
  governance::append_tool_call_audit(root, tool, target.value_or(std::string()), "audit", "",
                                     outcome_word(payload->tool_response), payload->session_id);
}

}  // namespace tolvar::app::commands

#include "app/commands/hook_checks.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/commands/hook_payload.hpp"
#include "app/commands/workspace_root.hpp"
#include "core/json/codec.hpp"
#include "core/paths.hpp"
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

// Strict: one JSON object (struct-as-array is not a record), only white
// space after it. Nothing when the text does not fit. For our own files.
template <class Record>
std::optional<Record> parse_record(std::string_view input) {
  const std::string_view body = text::trim_ascii(input);
  if (body.empty() || body.front() != '{') return std::nullopt;
  try {
    return json::read_document<Record>(input);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  return ec ? path : c;
}

template <std::size_t N>
bool any_of_tools(const std::vector<std::string>& names, const std::array<std::string_view, N>& tools) {
  for (const std::string& name : names)
    if (one_of(std::string_view(name), tools)) return true;
  return false;
}

// The values of the first of `keys` that the tool input holds: presence
// decides, so a present but empty value wins over a later key.
template <std::size_t N>
const std::vector<std::string>& first_present(const HookPayload& payload, const std::array<std::string_view, N>& keys) {
  for (std::string_view key : keys)
    if (payload.has(key)) return payload.values(key);
  return payload.values("");
}

constexpr std::array<std::string_view, 3> kPathKeys = {"file_path", "notebook_path", "path"};
constexpr std::array<std::string_view, 5> kTextKeys = {"content", "file_text", "new_source", "new_string", "new_str"};
// The text an edit replaces: what the file loses, never what it gains.
constexpr std::array<std::string_view, 2> kReplacedTextKeys = {"old_string", "old_str"};
constexpr std::array<std::string_view, 3> kCommandKeys = {"command", "cmd", "script"};
constexpr std::array<std::string_view, 4> kAuditTargetKeys = {"file_path", "command", "cmd", "script"};

bool is_known_key(std::string_view key) {
  return one_of(key, kPathKeys) || one_of(key, kTextKeys) || one_of(key, kReplacedTextKeys);
}

// The values joined with line breaks; a single value is moved, not copied,
// since a written text can be tens of megabytes.
std::string take_joined(std::vector<std::string>& values) {
  if (values.size() == 1) return std::move(values.front());
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += values[i];
  }
  return out;
}

// The text a write puts into the file, as the tool call carries it, taken
// out of the payload (it is not read there again). A write tool that names
// its text with a key we do not know is judged on every string it carries,
// so no field name lets a write through unread.
std::string take_written_text(HookPayload& payload) {
  if (!payload.edit_new_strings.empty()) return take_joined(payload.edit_new_strings);
  for (std::string_view key : kTextKeys)
    if (const auto it = payload.input.find(key); it != payload.input.end() && !it->second.empty())
      return take_joined(it->second);
  std::vector<std::string> unknown = std::move(payload.nested_input_strings);
  for (auto& [key, values] : payload.input)
    if (!is_known_key(key)) unknown.insert(unknown.end(), values.begin(), values.end());
  return take_joined(unknown);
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

// The path tests of the floor on where a write really lands: a link such as
// `cfg -> .tolvar` or `/proc/self/cwd/.git/config` must not walk around them.
Decision real_path_floor(const fs::path& relative) {
  const std::string text = relative.generic_string();
  if (Decision d = governance::check_sensitive_path_write(text, ""); d.fired) return d;
  return governance::check_governance_file_write(text, "");
}

struct ProjectContext {
  bool static_frontend_only = false;
  static constexpr std::string_view json_name = "ProjectContext";
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("static_frontend_only", &ProjectContext::static_frontend_only));
  }
};

// Texts too long or with line breaks cannot be paths; they are not resolved.
bool could_be_path(std::string_view text) {
  return !text.empty() && text.size() <= 4096 && text.find_first_of("\n\r") == std::string_view::npos;
}

}  // namespace

std::optional<fs::path> governed_target(std::string_view path, std::string_view root,
                                        const std::optional<fs::path>& cwd) {
  fs::path absolute(path);
  if (!absolute.is_absolute()) {
    if (!cwd) return absolute.lexically_normal();  // nothing to resolve against: judged as inside
    absolute = canonical_or_same(*cwd) / absolute;
  }
  const fs::path target = paths::resolve_write_target(absolute);
  const fs::path base = paths::resolve_write_target(canonical_or_same(fs::path(root)).lexically_normal());
  auto t = target.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++t) {
    if (b->empty()) continue;  // the trailing empty name of "dir/"
    if (t == target.end() || *t != *b) return std::nullopt;
  }
  fs::path relative;
  for (; t != target.end(); ++t) relative /= *t;
  return relative.empty() ? fs::path(".") : relative;
}

bool write_inside_root(std::string_view path, std::string_view root, const std::optional<fs::path>& cwd) {
  return governed_target(path, root, cwd).has_value();
}

std::optional<fs::path> governed_workspace(const HookEnvironment& env) {
  if (!active(env)) return std::nullopt;
  std::error_code ec;
  const fs::path root = canonical_or_same(fs::path(*env.govern_root));
  if (!fs::is_directory(root, ec)) return std::nullopt;
  return root;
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
  const auto context = parse_record<ProjectContext>(text);
  return context && context->static_frontend_only;
}

Decision pre_write_check(std::string_view input, const HookEnvironment& env,
                         const governance::GovernancePolicy& policy) {
  if (!active(env)) return Decision::pass();
  HookPayload payload = read_hook_payload(input);
  if (!any_of_tools(payload.tool_name, kWriteTools)) return Decision::pass();
  const std::string content = take_written_text(payload);
  const std::string_view root = *env.govern_root;

  const std::vector<std::string>& targets = first_present(payload, kPathKeys);
  if (targets.empty()) {
    // No path under a known key: every string the call carries is tried as
    // the target, for the path tests only.
    for (const auto& [key, values] : payload.input) {
      for (const std::string& value : values) {
        if (!could_be_path(value)) continue;
        const auto real = governed_target(value, root, env.cwd);
        if (!real) continue;
        if (Decision d = real_path_floor(*real); d.fired) return d;
      }
    }
  }

  // Every value of a duplicated path member is judged; the last one inside
  // the root (the one a lenient reader keeps) goes on to the rule table.
  std::optional<std::string> scanned_path;
  bool any_inside = targets.empty();
  for (const std::string& target : targets) {
    if (!target.empty()) {
      const auto real = governed_target(target, root, env.cwd);
      if (!real) continue;  // lands outside the governed root
      if (Decision d = hook_write_floor(target, content); d.fired) return d;
      if (Decision d = real_path_floor(*real); d.fired) return d;
    } else if (Decision d = hook_write_floor("", content); d.fired) {
      return d;
    }
    any_inside = true;
    scanned_path = target;
  }
  if (!any_inside) return Decision::pass();
  if (targets.empty()) {
    if (Decision d = hook_write_floor("", content); d.fired) return d;
  }

  const std::string path = scanned_path.value_or(std::string());
  const bool static_frontend_only =
      read_static_frontend_only(path.empty() ? std::nullopt : std::optional<std::string>(path), env.cwd);
  Decision scan = governance::scan_content_with_policy(path, content, policy, static_frontend_only);
  if (scan.fired && one_of(std::string_view(scan.clause), kHardBlockClauses)) return scan;
  return Decision::pass();
}

Decision pre_bash_check(std::string_view input, const HookEnvironment& env) {
  if (!active(env)) return Decision::pass();
  const HookPayload payload = read_hook_payload(input);
  if (!any_of_tools(payload.tool_name, kShellTools)) return Decision::pass();
  for (const std::string& command : first_present(payload, kCommandKeys)) {
    if (command.empty()) continue;
    if (Decision d = governance::check_destructive_command(command); d.fired) return d;
  }
  return Decision::pass();
}

void tool_audit_check(std::string_view input, const HookEnvironment& env) {
  const std::optional<fs::path> workspace = governed_workspace(env);
  if (!workspace) return;
  const HookPayload payload = read_hook_payload(input);
  if (payload.tool_name.empty()) return;
  const std::string_view tool = text::trim(payload.tool_name.back());
  if (tool.empty()) return;
  const std::vector<std::string>& target = first_present(payload, kAuditTargetKeys);
  const std::string session = payload.session_id.empty() ? std::string() : payload.session_id.back();
  governance::append_tool_call_audit(*workspace, tool, target.empty() ? std::string() : target.back(), "audit", "",
                                     payload.response_failed ? "failed" : "ok", session);
}

}  // namespace tolvar::app::commands

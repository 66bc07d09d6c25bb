#include "governance/tool_call.hpp"

#include <algorithm>
#include <array>

#include "governance/check_bound.hpp"
#include "governance/scan_util.hpp"
#include "governance/shell_check.hpp"

namespace tolvar::governance {

namespace {

// Tools that write a file: Claude Code's (Write, Edit, MultiEdit,
// NotebookEdit), the editor tools of other bases and of MCP servers
// (create_file, str_replace_editor, str_replace_based_edit_tool), and the
// names a stream or an approval request gives a file change (update, create).
constexpr std::array<std::string_view, 10> kWriteTools = {
    "write",       "edit",   "multiedit",          "notebookedit", "update",
    "create",      "create_file", "str_replace_editor", "str_replace_based_edit_tool", "write_file"};

// Tools that run shell commands, by every base's name for them.
constexpr std::array<std::string_view, 11> kShellTools = {"run",     "bash",    "exec",        "shell",
                                                          "execute", "command", "terminal",    "local_shell",
                                                          "exec_command", "shell_command", "run_shell_command"};

constexpr std::array<std::string_view, 3> kPathKeys = {"file_path", "notebook_path", "path"};
constexpr std::array<std::string_view, 5> kTextKeys = {"content", "file_text", "new_source", "new_string", "new_str"};
// The text an edit replaces: what the file loses, never what it gains.
constexpr std::array<std::string_view, 2> kReplacedTextKeys = {"old_string", "old_str"};
constexpr std::array<std::string_view, 3> kCommandKeys = {"command", "cmd", "script"};

constexpr std::array<std::string_view, 13> kJudgedKeys = {
    "file_path", "notebook_path", "path",       "content", "file_text", "new_source", "new_string",
    "new_str",   "old_string",    "old_str",    "command", "cmd",       "script"};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_known_key(std::string_view key) {
  return detail::one_of(key, kPathKeys) || detail::one_of(key, kTextKeys) || detail::one_of(key, kReplacedTextKeys);
}

// The values of the first of `keys` the input holds as text: presence
// decides, so a present but empty value wins over a later key.
template <std::size_t N>
std::vector<std::string> take_first_present(ToolInput& input, const std::array<std::string_view, N>& keys) {
  for (std::string_view key : keys)
    if (const auto it = input.members.find(key); it != input.members.end() && !it->second.empty())
      return it->second;
  return {};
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

// The text a write puts into the file. A write tool that names its text with
// a key not listed here is judged on every string it carries, so no field
// name lets a write through unread.
std::string take_written_text(ToolInput& input) {
  if (!input.edit_new_strings.empty()) return take_joined(input.edit_new_strings);
  for (std::string_view key : kTextKeys)
    if (const auto it = input.members.find(key); it != input.members.end() && !it->second.empty())
      return take_joined(it->second);
  std::vector<std::string> unknown = std::move(input.nested_strings);
  for (auto& [key, values] : input.members)
    if (!is_known_key(key)) unknown.insert(unknown.end(), values.begin(), values.end());
  return take_joined(unknown);
}

Decision unreadable_write() {
  return Decision::fire("QK-SEC-001",
                        "Tolvar: write blocked (QK-SEC-001). The tool call's input is not a JSON object whose path "
                        "and text are strings, so this check cannot tell which file it writes or what it puts there. "
                        "fix: send `tool_input` as an object with `file_path` and `content` as text.");
}

Decision unreadable_command() {
  return Decision::fire("QK-SEC-002",
                        "Tolvar: command blocked (QK-SEC-002). The tool call's input is not a JSON object whose "
                        "`command` is a string, so this check cannot tell what it would run. fix: send `tool_input` "
                        "as an object with `command` as text.");
}

}  // namespace

ToolKind tool_kind(std::string_view tool_name) {
  const std::string name = lower_ascii(tool_name);
  if (detail::one_of(std::string_view(name), kWriteTools)) return ToolKind::Write;
  if (detail::one_of(std::string_view(name), kShellTools)) return ToolKind::Commands;
  return ToolKind::Other;
}

std::span<const std::string_view> judged_input_keys() { return kJudgedKeys; }

ToolCall read_tool_call(std::span<const std::string> tool_names, ToolInput input, ToolKind unnamed) {
  ToolCall call;
  call.kind = tool_names.empty() ? unnamed : ToolKind::Other;
  for (const std::string& name : tool_names) {
    const ToolKind kind = tool_kind(name);
    if (kind == ToolKind::Write || (kind == ToolKind::Commands && call.kind == ToolKind::Other)) call.kind = kind;
  }
  call.unreadable = input.unreadable;
  if (call.kind == ToolKind::Commands) {
    call.commands = take_first_present(input, kCommandKeys);
  } else if (call.kind == ToolKind::Write) {
    call.write.paths = take_first_present(input, kPathKeys);
    if (call.write.paths.empty()) {
      // The written text is no target; it may be megabytes long.
      for (const auto& [key, values] : input.members)
        if (!detail::one_of(std::string_view(key), kTextKeys))
          call.write.other_strings.insert(call.write.other_strings.end(), values.begin(), values.end());
    }
    call.write.content = take_written_text(input);
  }
  return call;
}

namespace {

Decision judge_unbounded(const ToolCall& call, const GovernedPlace* place, const GovernancePolicy& policy,
                         RuleScope scope, const FrontendFlag& static_frontend_only) {
  switch (call.kind) {
    case ToolKind::Write:
      if (call.unreadable) return unreadable_write();
      if (place == nullptr) return unfinished_check(ToolKind::Write, "no project to judge the write in");
      return judge_write(call.write, *place, policy, scope, static_frontend_only);
    case ToolKind::Commands:
      if (call.unreadable) return unreadable_command();
      return judge_commands(call.commands, place);
    case ToolKind::Other:
      break;
  }
  return Decision::pass();
}

}  // namespace

Decision judge_tool_call(const ToolCall& call, const GovernedPlace* place, const GovernancePolicy& policy,
                         RuleScope scope, const FrontendFlag& static_frontend_only, std::chrono::seconds bound) {
  if (call.kind == ToolKind::Other) return Decision::pass();
  const CheckBound in_force(platform::Deadline::after(bound));
  Decision decision;
  try {
    decision = judge_unbounded(call, place, policy, scope, static_frontend_only);
  } catch (const CheckDidNotFinish&) {
  }
  // Looked at after the judgement, not only in the throw: a check that
  // swallowed the throw returned a verdict it never finished.
  if (in_force.passed()) return unfinished_check(call.kind, unfinished_reason(bound));
  return decision;
}

Decision unfinished_check(ToolKind kind, std::string_view reason) {
  switch (kind) {
    case ToolKind::Write:
      return Decision::fire("QK-SEC-001", detail::cat({"Tolvar: write blocked (QK-SEC-001). The check of this write "
                                                       "could not finish (",
                                                       reason,
                                                       "), so it cannot tell what the write reaches; a write it "
                                                       "cannot judge is not let through. fix: retry the write; if it "
                                                       "fails again, tell the user."}));
    case ToolKind::Commands:
      return Decision::fire("QK-SEC-002", detail::cat({"Tolvar: command blocked (QK-SEC-002). The check of this "
                                                       "command could not finish (",
                                                       reason,
                                                       "), so it cannot tell what the command would destroy; a "
                                                       "command it cannot judge is not run. fix: retry it in a "
                                                       "simpler form; if it fails again, tell the user."}));
    case ToolKind::Other:
      break;
  }
  return Decision::pass();
}

}  // namespace tolvar::governance

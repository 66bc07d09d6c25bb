#pragma once

// A base's tool call as governance reads it, and its one verdict. Every
// entry that governs a call (the hook the base runs, the MCP verdict tools,
// `tolvar ci`, the live session that reads the base's stream) turns its own
// input form into a `ToolInput` and calls `read_tool_call` and then
// `judge_tool_call`: the tool names of every base and the keys of their
// inputs are listed here only, so no entry reads a call another one judges
// differently.

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "governance/check_bound.hpp"
#include "governance/decision.hpp"
#include "governance/governed_place.hpp"
#include "governance/policy.hpp"
#include "governance/tool_verdict.hpp"

namespace tolvar::governance {

// What a tool does, by its name: Claude Code's, Codex's, OpenCode's and the
// common editor tools' names, ASCII letters compared without case.
enum class ToolKind : std::uint8_t { Write, Commands, Other };
ToolKind tool_kind(std::string_view tool_name);

// The members of a tool input the verdict reads as text (paths, written
// texts, replaced texts, commands). A member of these given as anything but
// text or null makes the call unreadable.
std::span<const std::string_view> judged_input_keys();

// A tool input as its entry read it, flattened to its text values.
struct ToolInput {
  // Text members directly in the input, by key, every value of a duplicated
  // member in order.
  std::map<std::string, std::vector<std::string>, std::less<>> members;
  // `new_string` of every object of the input's `edits` array.
  std::vector<std::string> edit_new_strings;
  // Every other text deeper in the input.
  std::vector<std::string> nested_strings;
  // The input could not be read whole (another shape than an object, a
  // judged member of another shape than text, cut off).
  bool unreadable = false;
};

struct ToolCall {
  ToolKind kind = ToolKind::Other;
  bool unreadable = false;
  WriteCall write;                    // for a write
  std::vector<std::string> commands;  // for commands: every value given
};

// The call of a tool under any of `tool_names` (a lenient reader may see
// more than one; a write name wins over a command name, either over the
// rest). With no name at all the call is taken as `unnamed` (the hook is run
// only for the tools it was registered for). The input is taken apart.
ToolCall read_tool_call(std::span<const std::string> tool_names, ToolInput input, ToolKind unnamed = ToolKind::Other);

// The verdict of a call: a write judged where it lands (tool_verdict.hpp),
// commands with the destructive-command check where they run (from their
// text alone without a place), anything else passes. An unreadable write or
// command is denied: what cannot be read is never let through unjudged; so
// is a write given no place to judge it in. A write or command whose
// judgement runs past `bound` is denied as unfinished (check_bound.hpp).
Decision judge_tool_call(const ToolCall& call, const GovernedPlace* place, const GovernancePolicy& policy,
                         RuleScope scope, const FrontendFlag& static_frontend_only = {},
                         std::chrono::seconds bound = kCheckBound);

// The verdict of a check that could not finish (an exception, a time-out):
// a write or a command is denied with `reason`; any other call passes.
Decision unfinished_check(ToolKind kind, std::string_view reason);

}  // namespace tolvar::governance

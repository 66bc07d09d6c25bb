#pragma once

// Reading the JSON payload a base hands its hook. The reader is lenient on
// purpose: it pulls out the members the checks judge even when the rest of
// the payload breaks the strict JSON rules (a lone surrogate, a duplicated
// key, a deeply nested or oversized unrelated member, a truncated tail), so
// that nothing the hook does not read can hide what it does read. Duplicated
// members keep every value, in order; the checks judge all of them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

struct HookPayload {
  // Every JSON string value of the top-level members, in payload order.
  std::vector<std::string> tool_name;
  std::vector<std::string> session_id;
  // String members directly inside `tool_input`, by key, values in order.
  std::map<std::string, std::vector<std::string>, std::less<>> input;
  // `new_string` of every object inside the `tool_input.edits` array.
  std::vector<std::string> edit_new_strings;
  // Every other string deeper inside `tool_input`, for write tools that name
  // their text with a key the hook does not know.
  std::vector<std::string> nested_input_strings;
  // A `tool_response` object reported `success: false`, `interrupted: true`
  // or an `error` that is neither null nor the empty string.
  bool response_failed = false;
  // The payload holds a tool call this reader cannot read: a `tool_name` or
  // `tool_input` of another shape than text and an object, a member the
  // checks judge (a path, a text, a command) given as something other than
  // text or null, or JSON cut off inside `tool_input`. A write or a command
  // that cannot be read is never let through unjudged.
  bool unreadable = false;

  // The values of `tool_input.<key>`; empty when the member is absent, null
  // or not a string.
  const std::vector<std::string>& values(std::string_view key) const;
  bool has(std::string_view key) const { return !values(key).empty(); }
};

// Reads what can be read. Bytes that are not UTF-8 and lone UTF-16
// surrogate escapes become U+FFFD first, as a lenient JSON writer's reader
// would see them.
HookPayload read_hook_payload(std::string_view text);

// The text with every `\u` escape of a lone surrogate replaced by `\ufffd`
// and every number too large for a double by 0; nothing when no change is
// needed. The text must be UTF-8. Linear.
std::optional<std::string> repaired_json_text(std::string_view text);

// The same for the lone surrogates alone.
std::optional<std::string> surrogates_repaired(std::string_view text);

// The text values of the members of `params.arguments` in a JSON-RPC request
// line, by name, every value of a duplicated member kept in order. Read as a
// hook payload is: leniently, lone surrogates as U+FFFD.
using CallArguments = std::map<std::string, std::vector<std::string>, std::less<>>;
CallArguments read_call_arguments(std::string_view line);

// The text with every invalid UTF-8 sequence and every `\u` escape of a lone
// surrogate replaced by U+FFFD (as bytes or as `\ufffd`), and every number
// too large for a double replaced by 0; linear.
std::string repair_json_text(std::string_view text);

}  // namespace tolvar::app::commands

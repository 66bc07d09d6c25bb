/*
 * Cuts the first JSON object or array out of a reply with text around it, and builds the prompts
 * that send findings back to be fixed.
 */
#include "agent/state/reply_helpers.hpp"

#include "agent/state/ui_text.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace {

// The first balanced `open`…`close` span from the first `open`, brackets inside
// JSON strings (with their escapes) not counted; none when it never closes.
std::optional<std::string> first_balanced(std::string_view text, char open, char close) {
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  // Counts only the requested kind of bracket, so the span is balanced but not checked to be valid
  // JSON.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Starting at the bracket keeps quotes in the prose before it from counting. In `x {"a":"}"} y`
  // the inner brace is in a string, so the result is `{"a":"}"}`.
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) return std::string(text.substr(start, i - start + 1));
      --depth;
    }
  }
  // There is no second try from a later bracket: `{ {"a":1}` gives none.
  return std::nullopt;
}

}  // namespace

std::optional<std::string> extract_first_json_object(std::string_view text) { return first_balanced(text, '{', '}'); }

std::optional<std::string> extract_first_json_array(std::string_view text) { return first_balanced(text, '[', ']'); }

std::string governance_rework_prompt(const std::vector<std::string>& violations) {
  std::string lines;
  // Lists at most the first 25 violations, which bounds the number of lines.
  for (std::size_t i = 0; i < violations.size() && i < 25; ++i) lines += "- " + violations[i] + "\n";
  return ui_text("continuous.governance_rework_intro") + "\n\nViolations:\n" + lines +
         "\nWhen all are fixed, end your turn.";
}

std::string format_bullet_block(const std::vector<std::string>& findings, std::string_view context) {
  std::string out;
  // A blank context adds no empty lines at the top; otherwise only its end is trimmed, keeping
  // leading indentation.
  if (!text::trim(context).empty()) {
    out += trim_end_ws(context);
    out += "\n\n";
  }
  out +=
      "An objective check of what you just built surfaced problems that must be fixed (these are real facts read "
      "from disk / review, not your memory):\n";
  for (const std::string& f : findings) out += "- " + f + "\n";
  out +=
      "\nFix the cause of each one yourself with your tools — edit/create the real files — then RUN the project's "
      "own build and tests to confirm they pass. When it is genuinely clean, end your turn and report honestly what "
      "you fixed.";
  return out;
}

// Ignores ASCII case but does not trim, so surrounding spaces make it false.
bool is_claude_code(std::string_view backend) { return text::to_lower_ascii(backend) == "claude-code"; }

}  // namespace tolvar::agent::state

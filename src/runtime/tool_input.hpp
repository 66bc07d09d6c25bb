#pragma once

// Readers of a base's tool-call input (a JSON value): which file a call
// writes and with what, the file edit it makes, and the questions of an
// AskUserQuestion call. Pure; a value of the wrong shape gives an empty text
// or nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/types.hpp"

namespace tolvar::runtime {

struct AskOption {
  std::string label;  // trimmed, never empty
  std::string description;
  bool operator==(const AskOption&) const = default;
};

struct AskQuestion {
  std::string question;
  std::string header;
  std::vector<AskOption> options;
  bool multi_select = false;
  bool operator==(const AskQuestion&) const = default;
};

// The name without "_", "-" and spaces, ASCII-lower-cased, is "askuserquestion".
bool is_ask_user_question(std::string_view tool_name);

// The questions of the input ("questions" array, or the input itself as one
// question); none when nothing usable was found (never an empty list).
std::optional<std::vector<AskQuestion>> parse_ask_user_question(const nlohmann::json& input);

// One line: the first question's header (or question), at most 72 characters
// then "…", plus " (+n)" for n further questions.
std::string format_question_summary(const std::vector<AskQuestion>& questions);

// The text as one line: runs of white space become one space; cut at 72
// characters with "…" appended when cut.
std::string one_line_summary(std::string_view text);

// The subject a tool call is shown under: the first string among "file_path",
// "path", "command", "url", "pattern" and "plan", else empty.
std::string tool_call_subject(const nlohmann::json& input);

// The file edit of an "Edit", "Write" or (first edit of a) "MultiEdit" call.
std::optional<FileEdit> file_edits_from_tool_input(std::string_view tool_name, const nlohmann::json& input);

}  // namespace tolvar::runtime

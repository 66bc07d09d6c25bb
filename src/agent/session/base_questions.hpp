#pragma once

// The two ways a base stops inside a tool call to ask the user something:
// its AskUserQuestion tool and the exit from its own plan mode. Both are
// turned into text for the user; neither answers the base.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/tool_input.hpp"

namespace tolvar::agent::session {

// How the user answers the base's questions: by option number (the
// default) or in their own words.
enum class QuestionForm { Picker, Text };

// "text", compared without regard to case, is prose; anything else the picker.
QuestionForm parse_question_form(std::string_view word);

// The process-wide choice, set from the user's configuration at start-up
// and by the `/questions` command. Safe to read and set from any thread.
QuestionForm question_form();
void set_question_form(QuestionForm form);

// A one-line summary (the call's subject) and the full text for the user.
struct BaseQuestionText {
  std::string summary;
  std::string text;
  bool operator==(const BaseQuestionText&) const = default;
};

// The prompt listing the questions and their options, numbered in picker
// mode and as a dash list in prose mode, ending with the matching hint.
std::string render_ask_prompt(const std::vector<runtime::AskQuestion>& questions, bool prose);

// Present only for an AskUserQuestion call whose input holds at least one
// question; the prompt follows the current question form.
std::optional<BaseQuestionText> surface_ask_question(std::string_view tool_name, const nlohmann::json& input);

// Present only for an ExitPlanMode call with a non-blank "plan": the plan's
// first non-blank line as the summary, the plan-mode notice and the plan.
std::optional<BaseQuestionText> handle_plan_mode_exit(std::string_view tool_name, const nlohmann::json& input);

}  // namespace tolvar::agent::session

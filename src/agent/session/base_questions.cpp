/*
 * Turns two kinds of base tool call, a question to the user and an exit from plan mode, into a
 * short summary and a full text to show. Each handler checks the tool name first, then the input,
 * and returns nothing when either does not fit, so a caller can offer it any call. The question
 * path also reads a process-wide form setting, which picks between numbered options and a dash
 * list; the plan path ignores it.
 */
#include "agent/session/base_questions.hpp"

#include <atomic>

#include <fmt/format.h>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::session {

namespace {

// The one process-wide setting of this module; atomic so the UI thread may
// change it while a run reads it.
std::atomic<QuestionForm>& question_form_setting() {
  // A function-local static is initialised once, on first use, even when several threads arrive
  // together.
  static std::atomic<QuestionForm> form{QuestionForm::Picker};
  return form;
}

// The name without "_", "-" and spaces, ASCII lower-cased.
std::string squeezed_name(std::string_view tool_name) {
  std::string out;
  for (char c : tool_name)
    if (c != '_' && c != '-' && c != ' ') out.push_back(c);
  return text::to_lower_ascii(out);
}

// With one part empty the other stands alone, without a stray colon; with both empty the title is
// empty.
std::string question_title(const runtime::AskQuestion& q) {
  if (!q.header.empty() && !q.question.empty()) return fmt::format("{}: {}", q.header, q.question);
  return q.header.empty() ? q.question : q.header;
}

}  // namespace

// The word is not trimmed, so "TEXT" gives Text but " text" gives Picker.
QuestionForm parse_question_form(std::string_view word) {
  return text::to_lower(word) == "text" ? QuestionForm::Text : QuestionForm::Picker;
}

// Relaxed order is enough because the value stands alone: no other data is published through it.
QuestionForm question_form() { return question_form_setting().load(std::memory_order_relaxed); }

void set_question_form(QuestionForm form) { question_form_setting().store(form, std::memory_order_relaxed); }

std::string render_ask_prompt(const std::vector<runtime::AskQuestion>& questions, bool prose) {
  std::string out(i18n::t("ask.prompt.header"));
  out += '\n';
  // A single question gets no "Q1." prefix. Option numbers restart at 1 under each question, so
  // with several an option number alone is ambiguous.
  const bool numbered_questions = questions.size() > 1;
  for (std::size_t q = 0; q < questions.size(); ++q) {
    const runtime::AskQuestion& question = questions[q];
    if (q > 0) out += '\n';
    const std::string title = question_title(question);
    out += numbered_questions ? fmt::format("Q{}. {}", q + 1, title) : title;
    for (std::size_t n = 0; n < question.options.size(); ++n) {
      const runtime::AskOption& option = question.options[n];
      out += '\n';
      if (prose) {
        out += option.description.empty() ? fmt::format("  - {}", option.label)
                                          : fmt::format("  - {} — {}", option.label, option.description);
      } else {
        out += option.description.empty() ? fmt::format("  {}. {}", n + 1, option.label)
                                          : fmt::format("  {}. {} — {}", n + 1, option.label, option.description);
      }
    }
  }
  out += '\n';
  out += i18n::t(prose ? "ask.prompt.text_hint" : "ask.prompt.relay_hint");
  return out;
}

std::optional<BaseQuestionText> surface_ask_question(std::string_view tool_name, const nlohmann::json& input) {
  if (!runtime::is_ask_user_question(tool_name)) return std::nullopt;
  const std::optional<std::vector<runtime::AskQuestion>> questions = runtime::parse_ask_user_question(input);
  if (!questions || questions->empty()) return std::nullopt;
  // The form is read once per prompt, so the list style and the closing hint agree even if the
  // setting changes meanwhile.
  return BaseQuestionText{runtime::format_question_summary(*questions),
                          render_ask_prompt(*questions, question_form() == QuestionForm::Text)};
}

std::optional<BaseQuestionText> handle_plan_mode_exit(std::string_view tool_name, const nlohmann::json& input) {
  if (squeezed_name(tool_name) != "exitplanmode") return std::nullopt;
  std::string_view raw;
  if (input.is_object()) {
    const auto it = input.find("plan");
    // Binding a reference avoids a copy; the view points into `input`, which outlives it here.
    if (it != input.end() && it->is_string()) raw = it->get_ref<const std::string&>();
  }
  const std::string_view plan = text::trim(raw);
  if (plan.empty()) return std::nullopt;
  std::string_view first;
  for (std::string_view line : text::split_lines(plan)) {
    if (!text::trim(line).empty()) {
      // The untrimmed line is kept. The plan is not blank at this point, so some line matches.
      first = line;
      break;
    }
  }
  std::string body(i18n::t("plan_mode.base_exit"));
  body += '\n';
  body += plan;
  return BaseQuestionText{runtime::one_line_summary(first), std::move(body)};
}

}  // namespace tolvar::agent::session

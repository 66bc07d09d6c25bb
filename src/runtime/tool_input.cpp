/*
 * Turns loosely shaped JSON tool input into typed values, looking up keys that may be missing or
 * hold another type. Question input goes from the parser through one reader per question and one
 * per option, which drop elements with nothing usable; the summary functions then shorten the
 * result to a line. The edit reader chooses its keys by tool name and gives nothing when a needed
 * one is missing or not a string.
 */
#include "runtime/tool_input.hpp"

#include "core/text.hpp"
#include "runtime/words.hpp"

namespace tolvar::runtime {

using nlohmann::json;

namespace {

// The string under `key` when the value is an object holding one there.
const std::string* string_at(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  // Points into `value`, so it holds only while that JSON lives unchanged.
  return it->get_ptr<const std::string*>();
}

std::string trimmed_at(const json& value, const char* key) {
  const std::string* s = string_at(value, key);
  return s ? std::string(text::trim(*s)) : std::string();
}

// `found` tells that the key exists, not that it holds a boolean: a "multiSelect" of "yes" gives
// false with `found` true, which keeps the caller from trying the other spelling.
bool flag_at(const json& value, const char* key, bool& found) {
  const auto it = value.find(key);
  found = it != value.end();
  return found && it->is_boolean() && it->get<bool>();
}

std::optional<AskOption> read_option(const json& element) {
  if (element.is_string()) {
    std::string label(text::trim(element.get_ref<const std::string&>()));
    if (label.empty()) return std::nullopt;
    return AskOption{std::move(label), ""};
  }
  if (!element.is_object()) return std::nullopt;
  const std::string* label = nullptr;
  for (const char* key : {"label", "value", "text"}) {
    // The first key holding a string wins even when that string is blank: a "label" of " " beside
    // a "value" of "A" stops here, and the option is dropped below.
    if ((label = string_at(element, key)) != nullptr) break;
  }
  if (label == nullptr) return std::nullopt;
  std::string trimmed(text::trim(*label));
  if (trimmed.empty()) return std::nullopt;
  return AskOption{std::move(trimmed), trimmed_at(element, "description")};
}

std::optional<AskQuestion> read_question(const json& value) {
  if (!value.is_object()) return std::nullopt;
  AskQuestion q;
  q.question = trimmed_at(value, "question");
  // Tested after trimming, so a blank "question" falls back to "prompt" just as a missing one
  // does.
  if (q.question.empty()) q.question = trimmed_at(value, "prompt");
  q.header = trimmed_at(value, "header");
  bool found = false;
  q.multi_select = flag_at(value, "multiSelect", found);
  if (!found) q.multi_select = flag_at(value, "multi_select", found);
  if (const auto it = value.find("options"); it != value.end() && it->is_array()) {
    for (const auto& element : *it)
      if (auto option = read_option(element)) q.options.push_back(std::move(*option));
  }
  // A header or options alone keep the question, so callers can meet an empty `question` text.
  if (q.question.empty() && q.header.empty() && q.options.empty()) return std::nullopt;
  return q;
}

}  // namespace

bool is_ask_user_question(std::string_view tool_name) {
  std::string squeezed;
  for (char c : tool_name)
    if (c != '_' && c != '-' && c != ' ') squeezed.push_back(c);
  return text::to_lower_ascii(squeezed) == "askuserquestion";
}

std::optional<std::vector<AskQuestion>> parse_ask_user_question(const json& input) {
  std::vector<AskQuestion> questions;
  if (input.is_object()) {
    if (const auto it = input.find("questions"); it != input.end() && it->is_array()) {
      for (const auto& element : *it)
        if (auto q = read_question(element)) questions.push_back(std::move(*q));
      // An array under "questions" settles the result: when none of its elements is usable, the
      // outer object is not tried as a question itself.
      if (questions.empty()) return std::nullopt;
      return questions;
    }
  }
  // Reached when "questions" is missing or not an array; input that is no object is refused inside
  // `read_question`.
  auto single = read_question(input);
  if (!single) return std::nullopt;
  questions.push_back(std::move(*single));
  return questions;
}

std::string format_question_summary(const std::vector<AskQuestion>& questions) {
  if (questions.empty()) return "";
  const AskQuestion& first = questions.front();
  std::string line = one_line_summary(first.header.empty() ? first.question : first.header);
  // Added after the cut, so the whole line can pass the 72-character limit. Three questions give "
  // (+2)".
  if (questions.size() >= 2) line += " (+" + std::to_string(questions.size() - 1) + ")";
  return line;
}

std::string one_line_summary(std::string_view text) {
  std::string line = join_words(text);
  if (text::char_count(line) > 72) line = std::string(text::truncate_chars(line, 72)) + "…";
  return line;
}

std::string tool_call_subject(const json& input) {
  // An empty string counts as a match: a "file_path" of "" is returned even when "command" has
  // text.
  for (const char* key : {"file_path", "path", "command", "url", "pattern", "plan"})
    if (const std::string* s = string_at(input, key)) return *s;
  return "";
}

std::optional<FileEdit> file_edits_from_tool_input(std::string_view tool_name, const json& input) {
  const std::string* path = string_at(input, "file_path");
  if (path == nullptr) return std::nullopt;
  if (tool_name == "Edit") {
    const std::string* old_s = string_at(input, "old_string");
    const std::string* new_s = string_at(input, "new_string");
    if (old_s == nullptr || new_s == nullptr) return std::nullopt;
    return FileEdit{*path, *old_s, *new_s};
  }
  if (tool_name == "Write") {
    const std::string* content = string_at(input, "content");
    if (content == nullptr) return std::nullopt;
    // Only the new content is read here, so the old side stays empty whether or not the file
    // existed.
    return FileEdit{*path, "", *content};
  }
  if (tool_name == "MultiEdit") {
    const auto it = input.find("edits");
    // Calling `front()` on an empty array is undefined, so an empty list has to leave here. A
    // first element that is no object is caught by `string_at`.
    if (it == input.end() || !it->is_array() || it->empty()) return std::nullopt;
    const std::string* old_s = string_at(it->front(), "old_string");
    const std::string* new_s = string_at(it->front(), "new_string");
    if (old_s == nullptr || new_s == nullptr) return std::nullopt;
    return FileEdit{*path, *old_s, *new_s};
  }
  return std::nullopt;
}

}  // namespace tolvar::runtime

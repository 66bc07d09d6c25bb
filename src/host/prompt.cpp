/*
 * Flattens a request into one bounded text, and separately decides whether a goal directive is
 * short enough to stay one. merge_prompt bounds the system text first, then gives the conversation
 * what is left of kPromptLimit. Its limits count bytes, while fit_goal_directive measures UTF-16
 * units through utf16_length.
 */
#include "host/prompt.hpp"

#include "core/text.hpp"

namespace tolvar::host {

namespace {

constexpr std::string_view kSystemCutNote = "\n\n[注:上文规范过长,已截断尾部]";
constexpr std::string_view kSeparator = "\n\n---\n\n";
constexpr std::string_view kHistoryNote = "[注:较早的对话历史已省略]\n\n";

bool is_assistant(std::string_view role) { return text::to_lower_ascii(role) == "assistant"; }

// The first character boundary at or after `index` (the end when none).
std::size_t ceil_char_boundary(std::string_view s, std::size_t index) {
  while (index < s.size() && (static_cast<unsigned char>(s[index]) & 0xC0) == 0x80) ++index;
  return index;
}

}  // namespace

std::string merge_prompt(const runtime::CompletionRequest& request) {
  std::string system_part;
  if (request.system) {
    const std::string& system = *request.system;
    if (system.size() <= kSystemLimit) {
      system_part = system;
    } else {
      system_part = std::string(text::truncate_bytes(system, kSystemLimit));
      // The note and the separator come on top of kSystemLimit, so the later checks use the real
      // size of system_part.
      system_part += kSystemCutNote;
    }
    system_part += kSeparator;
  }

  std::string conversation;
  const bool labelled = request.messages.size() >= 2;
  for (std::size_t i = 0; i < request.messages.size(); ++i) {
    const auto& m = request.messages[i];
    if (i > 0) conversation += "\n\n";
    if (labelled) conversation += is_assistant(m.role) ? "Assistant: " : "User: ";
    conversation += m.content;
  }

  if (system_part.size() + conversation.size() <= kPromptLimit) return system_part + conversation;
  // With a single message there is no older history to drop, so the head is kept: the system text
  // survives and the message loses its end.
  if (request.messages.size() <= 1) {
    std::string whole = system_part + conversation;
    whole.resize(text::truncate_bytes(whole, kPromptLimit).size());
    return whole;
  }
  const std::size_t used = system_part.size() + kHistoryNote.size();
  // The comparison keeps the unsigned subtraction from wrapping.
  const std::size_t room = used < kPromptLimit ? kPromptLimit - used : 0;
  // With room for 20,000 bytes, a conversation of 50,000 starts at byte 30,000. Moving on to a
  // character boundary only shortens it, so the limit still holds.
  const std::size_t from = conversation.size() > room ? conversation.size() - room : 0;
  return system_part + std::string(kHistoryNote) + conversation.substr(ceil_char_boundary(conversation, from));
}

std::size_t utf16_length(std::string_view text) noexcept {
  // The decoder needs valid text; a malformed byte counts as one unit.
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.size() - pos >= 4 ? pos + 4 : text.size();
    std::size_t probe = 0;
    const std::string_view piece = text.substr(pos, end - pos);
    std::size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    // ASCII, stray continuation bytes and cut-off sequences take the other branch, one unit and
    // one byte each, so the loop always advances. A final E2 82 counts 2; a valid four-byte
    // character also counts 2.
    if (length > 1 && length <= piece.size() && text::is_valid_utf8(piece.substr(0, length))) {
      units += text::next_code_point(piece, probe) > 0xFFFF ? 2 : 1;
      pos += probe;
    } else {
      units += 1;
      pos += 1;
    }
  }
  return units;
}

std::string fit_goal_directive(std::string prompt) {
  constexpr std::string_view kGoal = "/goal ";
  if (!prompt.starts_with(kGoal)) return prompt;
  // A condition of exactly kGoalConditionLimit units still goes as a directive.
  if (utf16_length(std::string_view(prompt).substr(kGoal.size())) <= kGoalConditionLimit) return prompt;
  prompt.erase(0, kGoal.size());
  return prompt;
}

}  // namespace tolvar::host

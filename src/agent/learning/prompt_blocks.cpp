#include "agent/learning/prompt_blocks.hpp"

#include "core/text.hpp"

namespace tolvar::agent::learning {

std::string build_team_charter_block(const std::filesystem::path&) { return {}; }
std::string build_known_facts_block(const std::filesystem::path&) { return {}; }
std::string build_open_decisions_block(const std::filesystem::path&) { return {}; }
std::string build_team_experience_block(const std::filesystem::path&, std::string_view, std::size_t, bool) {
  return {};
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
  if (text::char_count(text) <= n) return std::string(text);
  if (n == 0) return "…";
  std::string cut(text::truncate_chars(text, n - 1));
  cut.append("…");
  return cut;
}

}  // namespace tolvar::agent::learning

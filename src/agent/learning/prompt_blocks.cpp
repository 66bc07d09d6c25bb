#include "agent/learning/prompt_blocks.hpp"

namespace tolvar::agent::learning {

std::string build_team_charter_block(const std::filesystem::path&) { return {}; }
std::string build_known_facts_block(const std::filesystem::path&) { return {}; }
std::string build_open_decisions_block(const std::filesystem::path&) { return {}; }
std::string build_team_experience_block(const std::filesystem::path&, std::string_view, std::size_t, bool) {
  return {};
}

}  // namespace tolvar::agent::learning

#pragma once

// The skills block of the spec, frontend and backend phase prompts (stored
// skills that match the requirement, each pick recorded as one more reuse)
// and the prompt that asks the base to distil a new skill card.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/advisory.hpp"
#include "knowledge/hit.hpp"

namespace tolvar::agent::phases {

// Ranked hits for a query (root, knowledge directory, query).
using SkillRetrieval = std::function<std::vector<knowledge::KnowledgeHit>(
    const std::filesystem::path&, const std::filesystem::path&, std::string_view)>;

struct SkillsBlockServices {
  SkillRetrieval retrieve;  // default: knowledge retrieval, 6 hits, no phase filter
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};
SkillsBlockServices default_skills_block_services();

// Empty when no stored skill applies. Never fails.
std::string skills_prompt_block(const std::filesystem::path& root, const std::filesystem::path& knowledge_dir,
                                std::string_view requirement,
                                const SkillsBlockServices& services = default_skills_block_services());

PromptPair skill_card_prompt(std::string_view title, std::string_view material, std::string_view requirement);

}  // namespace tolvar::agent::phases

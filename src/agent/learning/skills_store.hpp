#pragma once

// The project's store of skills (`.tolvar/skills/skills.jsonl`, one record a
// line) and their Markdown cards in `.tolvar/learned/skills`, where knowledge
// retrieval finds them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::learning {

struct Skill {
  std::string id;
  std::string title;
  std::string description;
  std::string content;
  std::vector<std::string> keywords;
  std::string domain;
  std::string source_requirement;
  std::string last_validated;  // "%Y-%m-%dT%H:%M:%SZ"
  std::uint32_t utility = 1;
};

// One store line read back; nothing for a line that is not a skill record.
std::optional<Skill> parse_skill_line(std::string_view line);
// The compact line (keys in field order), without the line feed.
std::string skill_line(const Skill& skill);

// The skills in file order; empty when the file is missing or unreadable.
std::vector<Skill> load_skills(const std::filesystem::path& root);
// Rewrites the store; failures are ignored.
void save_skills(const std::filesystem::path& root, const std::vector<Skill>& skills);

// The card text of one skill.
std::string skill_card(const Skill& skill);
// Brings the card directory in line with `skills`: stale `.md` cards removed,
// every card rewritten. Failures are ignored.
void export_skill_cards(const std::filesystem::path& root, const std::vector<Skill>& skills);

}  // namespace tolvar::agent::learning

#pragma once

// The project's store of skills (`.tolvar/skills/skills.jsonl`, one record a
// line) and their Markdown cards in `.tolvar/learned/skills`, where knowledge
// retrieval finds them. A skill is distilled from a solution that passed the
// quality gate on a real, multi-step task; distilling it again (or using it)
// raises its utility, and the store keeps the 200 skills that score best.

#include <chrono>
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

// What a distillation is given.
struct SkillDistillation {
  std::string title;
  std::string content;
  std::string description;  // blank: a description is written from the other fields
  std::string domain;
  std::vector<std::string> keywords;
  std::string source_requirement;
  bool gate_passed = false;
};

inline constexpr std::size_t kMaxSkills = 200;

// The identifier a title gives: its ASCII slug (letters and digits, runs of
// anything else as one "-", at most 80 characters); a title with non-ASCII
// bytes adds "-" and 8 hex digits of its FNV-1a hash; a title with no slug is
// "skill-" and the 16 hex digits of that hash.
std::string skill_id(std::string_view title);

// How much a skill is worth keeping: 2^(-age in days / 30) × (0.1 + 0.9 ×
// min(max(utility, 1), 16) ÷ 16), the age counted from `last_validated`.
double skill_retention_score(const Skill& skill, std::chrono::system_clock::time_point now);

// Adds a skill, or refreshes the one with the same identifier (utility + 1),
// keeps the 200 best, rewrites the store and the cards. Does nothing (false)
// when the gate did not pass, the content is blank, or the project holds no
// gate revision, quality failure or pitfall (no real, multi-step task).
// Never fails.
bool distill_skills(const std::filesystem::path& root, const SkillDistillation& input,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The card text of one skill.
std::string skill_card(const Skill& skill);
// Brings the card directory in line with `skills`: stale `.md` cards removed,
// every card rewritten, and the keyword index made to rebuild. Failures are
// ignored.
void export_skill_cards(const std::filesystem::path& root, const std::vector<Skill>& skills);

}  // namespace tolvar::agent::learning

/*
 * Produces prompt text in two directions: a block that offers skills already stored, and a prompt
 * that asks for a new card. For the block, retrieval ranks paths, each path is reduced to a name,
 * and the name is looked up among the loaded skills, so a hit without a stored skill is passed
 * over. The picks are counted as reused through a second load and save under a lock shared by the
 * process, while the text is built from the copies taken before.
 */
#include "agent/phases/skills.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "agent/learning/prompt_blocks.hpp"
#include "agent/learning/skills_store.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "knowledge/retrieve.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kHitsExamined = 6;
constexpr std::size_t kSkillsShown = 3;
constexpr std::size_t kDescriptionChars = 600;
constexpr std::size_t kMaterialChars = 1500;

std::mutex& reuse_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The skill name a hit's path points at: the last component after "skills/", ".md" removed.
std::string skill_name(std::string_view path) {
  const auto at = path.find("skills/");
  if (at == std::string_view::npos) return {};
  std::string_view rest = path.substr(at + std::string_view("skills/").size());
  if (const auto slash = rest.rfind('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
  if (rest.ends_with(".md")) rest.remove_suffix(3);
  return std::string(rest);
}

// An unset count of 0 is treated as 1, so 0 and 1 both become 2, and 5 becomes 6. The largest
// value stays put instead of wrapping to 0.
std::uint32_t bumped(std::uint32_t utility) {
  const std::uint32_t base = std::max<std::uint32_t>(utility, 1);
  return base == std::numeric_limits<std::uint32_t>::max() ? base : base + 1;
}

void record_reuse(const fs::path& root, const std::vector<std::string>& ids, const std::string& now) {
  std::lock_guard lock(reuse_mutex());
  // Loaded afresh inside the lock: saving the caller's earlier copy would undo a count another
  // thread had stored in between.
  auto skills = learning::load_skills(root);
  bool changed = false;
  for (auto& skill : skills) {
    if (std::find(ids.begin(), ids.end(), skill.id) == ids.end()) continue;
    skill.utility = bumped(skill.utility);
    skill.last_validated = now;
    changed = true;
  }
  if (!changed) return;
  learning::save_skills(root, skills);
  learning::export_skill_cards(root, skills);
}

}  // namespace

SkillsBlockServices default_skills_block_services() {
  SkillsBlockServices services;
  services.retrieve = [](const fs::path& root, const fs::path& knowledge_dir, std::string_view query) {
    knowledge::RetrieveOptions options;
    options.enabled = true;
    options.hybrid = true;
    options.top_k = kHitsExamined;
    return knowledge::retrieve(root, knowledge_dir, options, query);
  };
  return services;
}

std::string skills_prompt_block(const fs::path& root, const fs::path& knowledge_dir, std::string_view requirement,
                                const SkillsBlockServices& services) {
  try {
    const auto skills = learning::load_skills(root);
    if (skills.empty() || text::trim(requirement).empty() || !services.retrieve) return {};
    auto hits = services.retrieve(root, knowledge_dir, requirement);
    // An injected retrieval may return more hits than the default asks for.
    if (hits.size() > kHitsExamined) hits.resize(kHitsExamined);

    std::vector<learning::Skill> picked;
    std::vector<std::string> picked_ids;
    for (const auto& hit : hits) {
      const std::string name = skill_name(hit.chunk.meta.path);
      // Several hits can lead to the same skill; a repeat would take up one of the three places.
      if (name.empty() || std::find(picked_ids.begin(), picked_ids.end(), name) != picked_ids.end()) continue;
      const auto skill = std::find_if(skills.begin(), skills.end(), [&](const auto& s) { return s.id == name; });
      if (skill == skills.end()) continue;
      picked.push_back(*skill);
      picked_ids.push_back(name);
      if (picked.size() >= kSkillsShown) break;
    }
    if (picked.empty()) return {};

    try {
      // The clock is called inside this inner try as well, so its failure loses only the count.
      record_reuse(root, picked_ids, timefmt::utc_timestamp(services.now()));
    } catch (...) {
      // A reuse count that cannot be stored does not cost the prompt its block.
    }

    std::string block =
        "\n\n## 可复用技能（过往验证通过、可直接借鉴的解法）\n以下能力已通过质量门/契约对照/构建并多次复用，"
        "优先沿用其思路：\n";
    // These copies predate the increment: a stored 1 is shown as 1 although the store now holds 2.
    for (const auto& skill : picked) {
      block += "- **" + skill.title + "**（已复用 " + std::to_string(std::max<std::uint32_t>(skill.utility, 1)) +
               " 次）\n  思路：" + learning::truncate_with_ellipsis(skill.description, kDescriptionChars) + "\n";
    }
    return block;
  } catch (...) {
    return {};
  }
}

PromptPair skill_card_prompt(std::string_view title, std::string_view material, std::string_view requirement) {
  PromptPair pair;
  pair.system =
      "You are a senior engineer writing a REUSABLE skill card from a solution that already passed quality gates and "
      "the build. Summarise the underlying SOLUTION APPROACH — the decision and why it works — so a future project "
      "can reuse it. Do NOT restate the task or paste the code. Answer with at most six short imperative sentences, "
      "no preamble, no headings.";
  pair.user = "## Skill title\n";
  pair.user.append(title);
  pair.user.append("\n\n## What was built (validated material)\n");
  // Only the material is shortened; title and requirement go in whole.
  pair.user.append(learning::truncate_with_ellipsis(material, kMaterialChars));
  pair.user.append("\n\n## Originating requirement\n");
  pair.user.append(requirement);
  pair.user.append("\n\nWrite the reusable approach in ≤6 sentences.");
  return pair;
}

}  // namespace tolvar::agent::phases

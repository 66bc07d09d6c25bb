/*
 * Keeps a bounded set of reusable solutions as JSON Lines and mirrors them as Markdown cards.
 * distill_skills drives the cycle under one in-process lock: it loads the store, refreshes or adds
 * the record whose id comes from the title, trims the list by score, then saves it and exports the
 * cards. The cards are derived from the list and are not read back here. load_skills, save_skills
 * and export_skill_cards take no lock themselves.
 */
#include "agent/learning/skills_store.hpp"
#include "core/atomic_write.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "agent/learning/lessons.hpp"
#include "agent/state/words.hpp"
#include "core/hashes.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "knowledge/index_build.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::learning {
namespace fs = std::filesystem;
namespace {

fs::path store_path(const fs::path& root) { return root / ".tolvar" / "skills" / "skills.jsonl"; }
fs::path cards_dir(const fs::path& root) { return root / ".tolvar" / "learned" / "skills"; }

// Turns a failed write into a result, which lets save_skills ignore it as its contract says.
bool write_whole(const fs::path& path, std::string_view content) {
  try {
    write_atomic(path, content);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

constexpr std::size_t kSkillSlugChars = 80;
constexpr std::size_t kSkillTitleChars = 160;
constexpr std::size_t kDescriptionChars = 600;
constexpr std::size_t kContentChars = 4000;
constexpr std::size_t kRequirementChars = 120;
constexpr std::size_t kSkillMaxKeywords = 20;
constexpr std::uint32_t kMaxUtility = std::numeric_limits<std::uint32_t>::max();

// A skill is worth distilling only from a project that went through a real,
// multi-step task: one that left a gate revision, a quality failure or a pitfall.
bool has_task_evidence(const fs::path& root) {
  for (std::string_view store : {kGateRevisionsStore, kQualityFailuresStore, kDevErrorsStore})
    if (!read_raw_lessons(root, store).empty()) return true;
  return false;
}

// A non-blank description from the caller wins over the template. In the template the requirement
// is cut to 120 characters first, so a long one does not push the closing advice past the 600
// limit; the title is not cut here, so the final truncation is still needed.
std::string describe(const SkillDistillation& input) {
  const std::string_view given = text::trim(input.description);
  if (!given.empty()) return text::truncate_with_ellipsis(given, kDescriptionChars);
  const std::string filled = fmt::format(
      "Reusable {} approach distilled from a validated solution: {}. It cleared the quality gate / contract "
      "cross-check and build on a real, multi-step task ({}). Adapt the recorded material to a similar requirement "
      "instead of re-deriving the approach.",
      input.domain, input.title, text::truncate_with_ellipsis(input.source_requirement, kRequirementChars));
  return text::truncate_with_ellipsis(filled, kDescriptionChars);
}

// Appends the trimmed, non-empty keywords not held yet, up to 20 in all.
void merge_keywords(std::vector<std::string>& held, const std::vector<std::string>& offered) {
  for (const std::string& keyword : offered) {
    // Checked before each addition, so a list that is already full stays as it is and older
    // keywords are not displaced by new ones.
    if (held.size() >= kSkillMaxKeywords) return;
    const std::string_view trimmed = text::trim(keyword);
    // The comparison is exact, so "Cache" and "cache" count as two keywords.
    if (trimmed.empty() || std::find(held.begin(), held.end(), trimmed) != held.end()) continue;
    held.emplace_back(trimmed);
  }
}

void keep_best_skills(std::vector<Skill>& skills, std::chrono::system_clock::time_point now) {
  // Up to the limit the list keeps its file order; only a list that is too long gets reordered by
  // score.
  if (skills.size() <= kMaxSkills) return;
  std::vector<std::pair<double, Skill>> scored;
  scored.reserve(skills.size());
  for (Skill& skill : skills) {
    // Scored once per skill against a single time, and before the skill is moved from, because the
    // score reads its fields.
    const double score = skill_retention_score(skill, now);
    scored.emplace_back(score, std::move(skill));
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    // Timestamps in the fixed-width UTC format sort as text in time order, so the more recently
    // validated skill wins a tie.
    return a.second.last_validated > b.second.last_validated;
  });
  skills.clear();
  for (std::size_t i = 0; i < kMaxSkills; ++i) skills.push_back(std::move(scored[i].second));
}

// Held from reading the store to writing it, so two distillations in this
// process never lose each other's skill.
std::mutex& distill_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Any run of other characters becomes one dash, and dashes at the ends are dropped: "Fix: C++
// build!" gives "fix-c-build". The id decides whether a distillation refreshes a skill or adds
// one, so changing this mapping would cut stored skills off from their titles.
std::string skill_id(std::string_view title) {
  const std::string readable = text::is_valid_utf8(title) ? std::string(title) : text::decode_utf8_lossy(title);
  const std::string lowered = text::to_lower_ascii(text::trim(readable));
  const std::string_view view = lowered;
  std::string slug;
  std::size_t pos = 0;
  while (pos < view.size()) {
    const char32_t c = text::next_code_point(view, pos);
    if (state::is_ascii_alnum(c)) slug += static_cast<char>(c);
    else if (!slug.empty() && slug.back() != '-') slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  slug = text::truncate_with_ellipsis(slug, kSkillSlugChars);

  // Hashes the title as given, before trimming and lowercasing. Non-ASCII titles that share a slug
  // are thereby told apart, but a change of case or spacing in such a title also changes its id.
  const std::uint64_t hash = hashes::fnv1a_64(title);
  if (slug.empty()) return fmt::format("skill-{:016x}", hash);
  const bool ascii =
      std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // ASCII titles rely on the slug alone, so " Cache " and "cache" refer to the same skill.
  if (ascii) return slug;
  return fmt::format("{}-{:08x}", slug, static_cast<std::uint32_t>(hash & 0xFFFFFFFFULL));
}

// The score halves every 30 days. Utility 4 gives a weight of 0.1 + 0.9 × 0.25 = 0.325, which is
// 0.1625 after 30 days.
double skill_retention_score(const Skill& skill, std::chrono::system_clock::time_point now) {
  double age_days = 0.0;
  // A timestamp that cannot be parsed, or one in the future, leaves the age at 0, so the skill is
  // scored as fresh.
  if (const auto validated = timefmt::parse_utc_timestamp(skill.last_validated)) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *validated).count();
    if (seconds > 0) age_days = static_cast<double>(seconds) / 86400.0;
  }
  // The cap lets age win over heavy use in the end: at utility 16 or more a skill scores 0.125
  // after 90 days, below the 0.15625 of a fresh one at utility 1.
  const double utility = std::min<std::uint32_t>(std::max<std::uint32_t>(skill.utility, 1), 16);
  const double weight = 0.1 + 0.9 * (utility * 0.0625);
  return std::exp2(-age_days / 30.0) * weight;
}

bool distill_skills(const fs::path& root, const SkillDistillation& input, std::chrono::system_clock::time_point now) {
  // The checks on the input come first because the evidence check has to read lesson stores from
  // disk.
  if (!input.gate_passed || text::trim(input.content).empty()) return false;
  if (!has_task_evidence(root)) return false;

  const std::lock_guard hold(distill_lock());
  const std::string id = skill_id(input.title);
  const std::string stamp = timefmt::utc_timestamp(now);
  const std::string description = describe(input);
  const std::string content = text::truncate_with_ellipsis(text::trim(input.content), kContentChars);

  std::vector<Skill> skills = load_skills(root);
  const auto found = std::find_if(skills.begin(), skills.end(), [&](const Skill& skill) { return skill.id == id; });
  // A refresh replaces description and content and merges keywords, but title, domain and source
  // requirement stay as first recorded.
  if (found != skills.end()) {
    found->description = description;
    found->content = content;
    found->last_validated = stamp;
    // A stored 0 counts as 1, so its first refresh gives 2. At the maximum the value stays put and
    // does not wrap to 0.
    const std::uint32_t utility = std::max<std::uint32_t>(found->utility, 1);
    found->utility = utility == kMaxUtility ? kMaxUtility : utility + 1;
    merge_keywords(found->keywords, input.keywords);
  } else {
    Skill skill;
    skill.id = id;
    skill.title = text::truncate_with_ellipsis(text::trim(input.title), kSkillTitleChars);
    skill.description = description;
    skill.content = content;
    merge_keywords(skill.keywords, input.keywords);
    const std::string_view domain = text::trim(input.domain);
    skill.domain = domain.empty() ? "general" : std::string(domain);
    skill.source_requirement = input.source_requirement;
    skill.last_validated = stamp;
    skill.utility = 1;
    skills.push_back(std::move(skill));
  }
  // Trimming comes before both writes so that the store and the cards are given the same list. A
  // new skill competes here on its score like the others.
  keep_best_skills(skills, now);
  save_skills(root, skills);
  export_skill_cards(root, skills);
  return true;
}

std::optional<Skill> parse_skill_line(std::string_view line) {
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object,
  // so the next check rejects it too.
  const auto doc = nlohmann::json::parse(line, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  Skill skill;
  auto text_field = [&](const char* key, std::string& out) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // All seven text fields must be present and be strings, though they may be empty. Unknown keys
  // are ignored.
  if (!text_field("id", skill.id) || !text_field("title", skill.title) ||
      !text_field("description", skill.description) || !text_field("content", skill.content) ||
      !text_field("domain", skill.domain) || !text_field("source_requirement", skill.source_requirement) ||
      !text_field("last_validated", skill.last_validated))
    return std::nullopt;
  const auto keywords = doc.find("keywords");
  if (keywords == doc.end() || !keywords->is_array()) return std::nullopt;
  for (const auto& keyword : *keywords) {
    if (!keyword.is_string()) return std::nullopt;
    skill.keywords.push_back(keyword.get<std::string>());
  }
  // The only optional key; without it the default of 1 stands. A negative, fractional or too large
  // number rejects the whole line, and the value is read as 64 bits so the range is checked before
  // narrowing.
  if (const auto utility = doc.find("utility"); utility != doc.end()) {
    if (!utility->is_number_unsigned() || utility->get<std::uint64_t>() > 0xffffffffULL) return std::nullopt;
    skill.utility = static_cast<std::uint32_t>(utility->get<std::uint64_t>());
  }
  return skill;
}

std::string skill_line(const Skill& skill) {
  // The ordered type keeps the keys in insertion order; the plain one would sort them.
  nlohmann::ordered_json line;
  line["id"] = skill.id;
  line["title"] = skill.title;
  line["description"] = skill.description;
  line["content"] = skill.content;
  line["keywords"] = skill.keywords;
  line["domain"] = skill.domain;
  line["source_requirement"] = skill.source_requirement;
  line["last_validated"] = skill.last_validated;
  line["utility"] = skill.utility;
  // An indent of -1 keeps the record on one line, and line feeds inside the text are escaped,
  // which the line-based store depends on. Invalid UTF-8 is replaced, where the default handler
  // would throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<Skill> load_skills(const fs::path& root) {
  std::ifstream in(store_path(root), std::ios::binary);
  if (!in) return {};
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<Skill> skills;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t nl = content.find('\n', pos);
    std::string_view line = std::string_view(content).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines that do not parse are skipped, so they are also absent from the next save made from
    // this list.
    if (!text::trim(line).empty())
      if (auto skill = parse_skill_line(line)) skills.push_back(std::move(*skill));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return skills;
}

void save_skills(const fs::path& root, const std::vector<Skill>& skills) {
  std::error_code ec;
  fs::create_directories(store_path(root).parent_path(), ec);
  // The full text is built in memory first, so the store is replaced in one write and not line by
  // line.
  std::string content;
  for (const auto& skill : skills) {
    try {
      content.append(skill_line(skill)).push_back('\n');
    } catch (...) {
      // A skill that cannot be written out is left out.
    }
  }
  write_whole(store_path(root), content);
}

std::string skill_card(const Skill& skill) {
  std::string card = "---\n";
  // The card's id carries a "skill-" prefix that its file name lacks: skill "cache" is
  // "skill-cache" inside "cache.md".
  card += "id: skill-" + skill.id + "\n";
  card += "title: " + skill.title + "\n";
  card += "domain: " + skill.domain + "\n";
  card += "category: skill\n";
  card += "tags: [" + fmt::format("{}", fmt::join(skill.keywords, ", ")) + "]\n";
  card += "maintainer: auto-skill\n";
  // The first ten characters of the timestamp are its date, without the time.
  card += "last_updated: " + std::string(text::truncate_chars(skill.last_validated, 10)) + "\n";
  card += "---\n";
  card += "# [skill] " + skill.title + "\n";
  card += "\n## Approach\n\n" + skill.description + "\n";
  card += "\nKeywords: " + fmt::format("{}", fmt::join(skill.keywords, ", ")) + "\n";
  card += "\n## Reusable material\n\n" + skill.content + "\n";
  return card;
}

void export_skill_cards(const fs::path& root, const std::vector<Skill>& skills) {
  const fs::path dir = cards_dir(root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::set<std::string> expected;
  for (const auto& skill : skills) expected.insert(skill.id + ".md");
  // The error_code overloads make a directory that cannot be opened or advanced end the sweep
  // without an exception; the cards are still written afterwards.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    // Names without an extension, with another extension, or consisting of just ".md" are left
    // alone, so only Markdown files can be removed as stale.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    if (expected.count(name) == 0) {
      // A separate error code, because a failed removal stored in ec would end the loop and leave
      // later stale cards in place.
      std::error_code remove_ec;
      fs::remove(it->path(), remove_ec);
    }
  }
  for (const auto& skill : skills) {
    // An id is used as a file name only when it is one plain component, and
    // the card is written without following a link planted under its name.
    if (skill.id.empty() || skill.id == "." || skill.id == ".." ||
        skill.id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      continue;
    (void)platform::write_file_below(dir, skill.id + ".md", skill_card(skill));
  }
  // Comes after the removals and writes, so that an index built from now on finds the finished set
  // of cards.
  knowledge::invalidate_bm25_index(root);
}

}  // namespace tolvar::agent::learning

#include "agent/learning/skills_store.hpp"

#include <fmt/ranges.h>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace tolvar::agent::learning {
namespace fs = std::filesystem;
namespace {

fs::path store_path(const fs::path& root) { return root / ".tolvar" / "skills" / "skills.jsonl"; }
fs::path cards_dir(const fs::path& root) { return root / ".tolvar" / "learned" / "skills"; }

bool write_whole(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

std::optional<Skill> parse_skill_line(std::string_view line) {
  const auto doc = nlohmann::json::parse(line, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  Skill skill;
  auto text_field = [&](const char* key, std::string& out) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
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
  if (const auto utility = doc.find("utility"); utility != doc.end()) {
    if (!utility->is_number_unsigned() || utility->get<std::uint64_t>() > 0xffffffffULL) return std::nullopt;
    skill.utility = static_cast<std::uint32_t>(utility->get<std::uint64_t>());
  }
  return skill;
}

std::string skill_line(const Skill& skill) {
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
  card += "id: skill-" + skill.id + "\n";
  card += "title: " + skill.title + "\n";
  card += "domain: " + skill.domain + "\n";
  card += "category: skill\n";
  card += "tags: [" + fmt::format("{}", fmt::join(skill.keywords, ", ")) + "]\n";
  card += "maintainer: auto-skill\n";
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
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    if (expected.count(name) == 0) {
      std::error_code remove_ec;
      fs::remove(it->path(), remove_ec);
    }
  }
  for (const auto& skill : skills) {
    // An id is used as a file name only when it is one plain component.
    if (skill.id.empty() || skill.id == "." || skill.id == ".." ||
        skill.id.find_first_of("/\\") != std::string::npos)
      continue;
    write_whole(dir / (skill.id + ".md"), skill_card(skill));
  }
}

}  // namespace tolvar::agent::learning

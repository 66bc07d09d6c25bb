#include "knowledge/front_matter.hpp"

#include <charconv>

#include "core/text.hpp"
#include "knowledge/markdown_text.hpp"

namespace tolvar::knowledge {

namespace {

constexpr std::string_view kTagsKey = "tags:";
constexpr std::string_view kAliasesKey = "aliases:";
constexpr std::string_view kDifficultyKey = "difficulty:";
constexpr std::string_view kQualityKey = "quality_score:";

// Digits only, after at most one leading "+", within u32.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "[a, 'b', ]" -> a, b: each part trimmed and unquoted, empty parts dropped.
std::vector<std::string> bracket_list(std::string_view inner) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = inner.find(',', start);
    const std::string_view part =
        strip_quotes(text::trim(inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start)));
    if (!part.empty()) tags.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tags;
}

// A list key's value: empty opens a list of `- item` lines below it, a
// bracketed list replaces the list, anything else is appended as one item.
// Whether a list of items is now open.
bool read_list_value(std::string_view value, std::vector<std::string>& list) {
  if (value.empty()) return true;
  if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
    list = bracket_list(value.substr(1, value.size() - 2));
  } else {
    list.emplace_back(strip_quotes(value));
  }
  return false;
}

}  // namespace

FrontMatter parse_front_matter(const std::vector<std::string_view>& lines) {
  FrontMatter out;
  // The list that `- item` lines add to, while one is open.
  std::vector<std::string>* open_list = nullptr;
  for (const std::string_view raw : lines) {
    const std::string_view line = text::trim(raw);
    if (open_list != nullptr) {
      if (line.size() < 2) {
        open_list = nullptr;
        continue;
      }
      if (line.starts_with("- ")) {
        open_list->emplace_back(strip_quotes(text::trim(line.substr(2))));
        continue;
      }
    }
    open_list = nullptr;
    if (line.starts_with(kTagsKey)) {
      if (read_list_value(text::trim(line.substr(kTagsKey.size())), out.tags)) open_list = &out.tags;
    } else if (line.starts_with(kAliasesKey)) {
      if (read_list_value(text::trim(line.substr(kAliasesKey.size())), out.aliases)) open_list = &out.aliases;
    } else if (line.starts_with(kDifficultyKey)) {
      const std::string_view value = strip_quotes(text::trim(line.substr(kDifficultyKey.size())));
      if (!value.empty()) out.difficulty = std::string(value);
    } else if (line.starts_with(kQualityKey)) {
      if (const auto score = parse_u32(text::trim(line.substr(kQualityKey.size())))) out.quality_score = score;
    }
  }
  return out;
}

}  // namespace tolvar::knowledge

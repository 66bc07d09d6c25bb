#include "knowledge/front_matter.hpp"

#include <charconv>

#include "core/text.hpp"
#include "knowledge/markdown_text.hpp"

namespace tolvar::knowledge {

namespace {

constexpr std::string_view kTagsKey = "tags:";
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

}  // namespace

FrontMatter parse_front_matter(const std::vector<std::string_view>& lines) {
  FrontMatter out;
  bool in_tag_list = false;
  for (const std::string_view raw : lines) {
    const std::string_view line = text::trim(raw);
    if (in_tag_list) {
      if (line.size() < 2) {
        in_tag_list = false;
        continue;
      }
      if (line.starts_with("- ")) {
        out.tags.emplace_back(strip_quotes(text::trim(line.substr(2))));
        continue;
      }
    }
    in_tag_list = false;
    if (line.starts_with(kTagsKey)) {
      const std::string_view value = text::trim(line.substr(kTagsKey.size()));
      if (value.empty()) {
        in_tag_list = true;
      } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        out.tags = bracket_list(value.substr(1, value.size() - 2));
      } else {
        out.tags.emplace_back(strip_quotes(value));
      }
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

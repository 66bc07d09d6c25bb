#include "agent/quality/coverage.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/regular_file.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string read_text_or_empty(const fs::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return {};
  return std::move(read.bytes);
}

// The change directory with the greatest (modification time, name); none when
// `.tolvar/changes` cannot be listed or holds no directory.
std::optional<fs::path> newest_change_dir(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root / ".tolvar" / "changes", ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<fs::file_time_type, std::string>> best_key;
  std::optional<fs::path> best;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    if (!it->is_directory(sec)) continue;  // follows links, as a link to a directory counts
    auto modified = fs::last_write_time(it->path(), sec);
    if (sec) modified = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{});
    std::pair key{modified, it->path().filename().string()};
    if (!best_key || key > *best_key) {
      best_key = std::move(key);
      best = it->path();
    }
  }
  return best;
}

}  // namespace

namespace {

// What may stand between the two ends of a range of ids: "FR-001…FR-006",
// "FR-001 - FR-006", "FR-001 to 006", "FR-001 至 FR-006".
constexpr std::string_view kRangeMarks[] = {"\xE2\x80\xA6", "...", "..", "\xE2\x80\x93", "\xE2\x80\x94", "-", "~",
                                            "through", "to", "\xE8\x87\xB3", "\xE5\x88\xB0"};
// A wider "range" is more likely two ids that merely sit side by side.
constexpr std::uint32_t kMaxRange = 200;

bool is_fr_at(std::string_view text, std::size_t pos) {
  return pos + 3 <= text.size() && (text[pos] == 'F' || text[pos] == 'f') && (text[pos + 1] == 'R' || text[pos + 1] == 'r') &&
         text[pos + 2] == '-';
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos;
}

std::optional<std::uint32_t> number_of(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [ptr, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (err != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The far end of a range that starts just after an id of `width` digits at
// `pos`: its number and where it ends; none when no range follows. A bare
// number ends a range only when written as wide as the first id ("to 006",
// not "- 5 users").
std::optional<std::pair<std::uint32_t, std::size_t>> range_end(std::string_view text, std::size_t pos,
                                                               std::size_t width) {
  std::size_t at = skip_blanks(text, pos);
  const auto mark = std::find_if(std::begin(kRangeMarks), std::end(kRangeMarks),
                                 [&](std::string_view m) { return text.substr(at).starts_with(m); });
  if (mark == std::end(kRangeMarks)) return std::nullopt;
  at = skip_blanks(text, at + mark->size());
  const bool named = is_fr_at(text, at);
  if (named) at += 3;
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end == at || (!named && end - at != width)) return std::nullopt;
  const std::optional<std::uint32_t> value = number_of(text.substr(at, end - at));
  if (!value) return std::nullopt;
  return std::pair{*value, end};
}

}  // namespace

std::set<std::string> extract_fr_ids(std::string_view text) {
  std::set<std::string> ids;
  std::size_t pos = 0;
  while (pos + 4 <= text.size()) {
    if (!is_fr_at(text, pos)) {
      ++pos;
      continue;
    }
    std::size_t end = pos + 3;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == pos + 3) {
      ++pos;
      continue;
    }
    const std::string_view digits = text.substr(pos + 3, end - pos - 3);
    const std::optional<std::uint32_t> value = number_of(digits);
    if (!value) {
      ids.insert("FR-" + std::string(digits));
      pos = end;
      continue;
    }
    ids.insert(fmt::format("FR-{:03}", *value));
    pos = end;
    // A range stands for every id in it, as the plan wrote it.
    if (const auto range = range_end(text, end, digits.size()); range && range->first > *value && range->first - *value <= kMaxRange) {
      for (std::uint32_t id = *value + 1; id <= range->first; ++id) ids.insert(fmt::format("FR-{:03}", id));
      pos = range->second;
    }
  }
  return ids;
}

std::vector<std::string> requirement_coverage(const fs::path& root, std::string_view slug) {
  const fs::path output = root / "output";
  const std::set<std::string> required = extract_fr_ids(read_text_or_empty(output / fmt::format("{}-prd.md", slug)));
  if (required.empty()) return {};
  std::set<std::string> covered = extract_fr_ids(read_text_or_empty(output / fmt::format("{}-execution-plan.md", slug)));
  // The director's steps are its tasks: the ids its saved plan cites count.
  covered.merge(extract_fr_ids(read_text_or_empty(root / ".tolvar" / "plan.json")));
  if (const auto change = newest_change_dir(root)) covered.merge(extract_fr_ids(read_text_or_empty(*change / "tasks.md")));
  std::vector<std::string> uncovered;
  for (const auto& id : required)
    if (!covered.contains(id)) uncovered.push_back(id);
  return uncovered;
}

}  // namespace tolvar::agent::quality

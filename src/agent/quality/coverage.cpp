#include "agent/quality/coverage.hpp"

#include <charconv>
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

std::set<std::string> extract_fr_ids(std::string_view text) {
  std::set<std::string> ids;
  std::size_t pos = 0;
  while (pos + 4 <= text.size()) {
    if ((text[pos] != 'F' && text[pos] != 'f') || (text[pos + 1] != 'R' && text[pos + 1] != 'r') ||
        text[pos + 2] != '-') {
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
    std::uint32_t value = 0;
    const auto [ptr, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (err == std::errc() && ptr == digits.data() + digits.size()) ids.insert(fmt::format("FR-{:03}", value));
    else ids.insert("FR-" + std::string(digits));
    pos = end;
  }
  return ids;
}

std::vector<std::string> requirement_coverage(const fs::path& root, std::string_view slug) {
  const fs::path output = root / "output";
  const std::set<std::string> required = extract_fr_ids(read_text_or_empty(output / fmt::format("{}-prd.md", slug)));
  if (required.empty()) return {};
  std::set<std::string> covered = extract_fr_ids(read_text_or_empty(output / fmt::format("{}-execution-plan.md", slug)));
  if (const auto change = newest_change_dir(root)) covered.merge(extract_fr_ids(read_text_or_empty(*change / "tasks.md")));
  std::vector<std::string> uncovered;
  for (const auto& id : required)
    if (!covered.contains(id)) uncovered.push_back(id);
  return uncovered;
}

}  // namespace tolvar::agent::quality

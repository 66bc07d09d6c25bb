/*
 * File-system and report helpers shared by the pages. They report trouble as false, zero, an empty
 * list or no value, so a page can be drawn for a project that is half set up. Listing, filtering
 * and sorting are separate steps: list_entries gives no fixed order, the filters keep the order
 * they receive, and callers sort where order shows.
 */
#include "tui/commands/pages/page_readers.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "agent/quality/quality_gate.hpp"
#include "core/text.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

// The starting folder has depth 0 and depths 0 to 6 are read, so files up to six folders down
// count. The limit also ends the walk when a link leads back to a parent folder, because
// is_directory_at follows links.
constexpr std::size_t kMarkdownDepthLimit = 7;

// The extension of a file name: the text after its last ".", none for a name
// whose only "." is its first character (".md", ".zip") and for "..".
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

void count_markdown_in(const fs::path& dir, std::size_t depth, std::size_t& count) {
  if (depth >= kMarkdownDepthLimit) return;
  for (const fs::path& entry : list_entries(dir)) {
    if (is_directory_at(entry)) {
      count_markdown_in(entry, depth + 1, count);
    } else if (extension_of(entry.filename().native()) == "md") {
      ++count;
    }
  }
}

}  // namespace

bool is_directory_at(const fs::path& path) {
  std::error_code ec;
  // The error_code overload does not throw for a missing or unreadable path; the answer is then
  // simply false.
  return fs::is_directory(path, ec);
}

bool is_regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::vector<fs::path> list_entries(const fs::path& dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that cannot be opened gives the same empty list as one without entries; a caller that
  // must tell them apart checks is_directory_at first.
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  return entries;
}

void sort_by_name(std::vector<fs::path>& paths) {
  // Compares the raw bytes of the names, so capitals sort before small letters and digits by
  // character, not by value.
  std::ranges::sort(paths, {}, [](const fs::path& p) { return p.filename().native(); });
}

// For display only: bytes that are not valid UTF-8 are replaced, so the result may no longer name
// the file.
std::string display_name(const fs::path& path) { return text::decode_utf8_lossy(path.filename().native()); }

std::string path_text(const fs::path& path) { return text::decode_utf8_lossy(path.native()); }

std::vector<std::string> list_markdown_stems(const fs::path& dir) {
  std::vector<std::string> stems;
  for (const fs::path& entry : list_entries(dir)) {
    const std::string name = entry.filename().native();
    if (!text::is_valid_utf8(name) || extension_of(name) != "md") continue;
    // Drops the three characters of ".md": "mono.md" becomes "mono". The extension test, which is
    // case-sensitive, guarantees that they are there.
    std::string stem = name.substr(0, name.size() - 3);
    if (stem.starts_with("00-")) continue;
    stems.push_back(std::move(stem));
  }
  std::ranges::sort(stems);
  return stems;
}

std::vector<fs::path> zip_entries(const std::vector<fs::path>& entries) {
  std::vector<fs::path> zips;
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().native();
    if (extension_of(name) == "zip") zips.push_back(entry);
  }
  return zips;
}

std::vector<fs::path> subdirectory_entries(const std::vector<fs::path>& entries) {
  std::vector<fs::path> dirs;
  for (const fs::path& entry : entries)
    if (is_directory_at(entry)) dirs.push_back(entry);
  return dirs;
}

std::size_t count_markdown_files(const fs::path& dir) {
  std::size_t count = 0;
  count_markdown_in(dir, 0, count);
  return count;
}

std::uintmax_t size_kib(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // Rounds down: 1535 bytes give 1 and 900 give 0, the value also used when the size cannot be
  // read.
  return ec ? 0 : size / 1024;
}

std::optional<std::uint32_t> read_gate_score(std::string_view report) {
  const std::string digits = agent::quality::scan_quality_gate_json(report).score;
  std::uint32_t score = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), score);
  // The whole text must be a number that fits: "85" gives 85, while "85.5", "85%", an empty text
  // or an overflow give nothing.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return score;
}

std::optional<bool> read_gate_passed(std::string_view report) {
  return agent::quality::scan_quality_gate_json(report).verdict;
}

}  // namespace tolvar::tui::pages

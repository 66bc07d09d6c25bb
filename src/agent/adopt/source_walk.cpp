/*
 * Walks a project tree and collects the paths of files worth indexing, up to a limit taken from
 * the environment. collect_source_files calls itself for each directory it may enter and adds to
 * one shared list, so the limit holds for the whole walk and not per directory. Each level is
 * listed and sorted before any of it is used, which makes the result repeatable.
 */
#include "agent/adopt/source_walk.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "core/env.hpp"
#include "core/foreign_code_dirs.hpp"
#include "core/text.hpp"

namespace tolvar::agent::adopt {
namespace fs = std::filesystem;

namespace {

// Besides the folders that are never the project's own code
// (core/foreign_code_dirs.hpp): our own state and output, editor settings.
constexpr std::array<std::string_view, 5> kSkippedDirNames = {".idea", "output", ".vscode", ".tolvar", "release"};

// Written in lower case without the dot, since has_indexable_extension compares them with a
// lower-cased ending. An entry with a capital would never match.
constexpr std::array<std::string_view, 41> kIndexableExtensions = {
    "ts", "tsx", "js",   "jsx", "mjs", "cjs",  "vue",  "svelte", "astro", "css",   "scss", "rs",    "go",   "py",
    "rb", "java", "kt",  "kts", "php", "cs",   "scala", "swift", "c",     "h",     "cc",   "cpp",   "hpp",  "m",
    "mm", "ex",  "exs",  "dart", "sql", "md",  "toml", "yaml",  "yml",   "json",  "proto", "graphql", "gql"};

struct Entry {
  std::string name;
  fs::file_type type;
};

// The directory's entries, sorted by the bytes of their names so that the
// limit cuts the same files on every file system.
std::optional<std::vector<Entry>> list_sorted(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code type_ec;
    // The link itself is examined, so its type is neither directory nor regular and the walk
    // passes it by. An entry whose type cannot be read becomes unknown and is passed by too.
    const fs::file_status status = it->symlink_status(type_ec);
    entries.push_back(Entry{it->path().filename().string(), type_ec ? fs::file_type::unknown : status.type()});
  }
  // A failed increment makes the iterator equal to the end, so the loop stops and the error shows
  // only here. The partial list is dropped, as it could differ from run to run.
  if (ec) return std::nullopt;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

std::uint64_t parse_adopt_file_limit(std::optional<std::string_view> value) {
  if (!value) return kDefaultAdoptMaxFiles;
  return env::parse_u64(*value).value_or(kDefaultAdoptMaxFiles);
}

std::uint64_t adopt_file_limit() {
  const std::optional<std::string> value = env::get("TOLVAR_ADOPT_MAX_FILES");
  return value ? parse_adopt_file_limit(*value) : kDefaultAdoptMaxFiles;
}

bool is_skipped_dir_name(std::string_view name) {
  return name.starts_with('.') || files::is_foreign_code_dir_name(name) ||
         std::find(kSkippedDirNames.begin(), kSkippedDirNames.end(), name) != kSkippedDirNames.end();
}

bool has_indexable_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // "a.test.TS" gives "ts" and is kept; "Makefile" has no dot, and ".env" has only the leading
  // one, so both are refused.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = text::to_lower_ascii(file_name.substr(dot + 1));
  return std::find(kIndexableExtensions.begin(), kIndexableExtensions.end(), extension) != kIndexableExtensions.end();
}

void collect_source_files(const fs::path& dir, std::vector<fs::path>& list, unsigned depth, std::uint64_t limit) {
  // Turns 0 into the largest number, so the comparisons below need no special case. The recursion
  // passes on `limit` itself and each level does this again.
  const std::uint64_t cap = limit == 0 ? std::numeric_limits<std::uint64_t>::max() : limit;
  // Depth 8 is still listed and 9 is not. Paths already in `list` when the walk starts count
  // towards the limit.
  if (depth > kMaxWalkDepth || list.size() >= cap) return;
  const std::optional<std::vector<Entry>> entries = list_sorted(dir);
  if (!entries) return;
  for (const Entry& entry : *entries) {
    // Checked for each entry because a subdirectory walked just before may have filled the list.
    if (list.size() >= cap) return;
    if (entry.type == fs::file_type::directory) {
      // The check by name comes first, so the one that is given the path runs only for directories
      // whose name passed.
      if (!is_skipped_dir_name(entry.name) && !files::is_foreign_code_dir(dir / entry.name, entry.name))
        collect_source_files(dir / entry.name, list, depth + 1, limit);
    } else if (entry.type == fs::file_type::regular && has_indexable_extension(entry.name)) {
      list.push_back(dir / entry.name);
    }
  }
}

}  // namespace tolvar::agent::adopt

#include "knowledge/corpus_walk.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/env.hpp"
#include "core/log.hpp"

namespace tolvar::knowledge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexLogTarget = "tolvar_knowledge::index";

std::optional<std::uint64_t> cap_from_environment() {
  const std::optional<std::string> value = env::get(kMaxFilesVariable);
  return corpus_file_cap(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

bool is_full(const std::vector<fs::path>& files, std::optional<std::uint64_t> cap) {
  return cap && files.size() >= *cap;
}

// Said once per process, by whichever walk meets the cap first.
void warn_cap_reached(std::uint64_t cap) {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  log::warn(kIndexLogTarget,
            fmt::format("knowledge index hit the file cap; files beyond the cap are not indexed cap={}", cap));
}

// The text after the last ".", unless that dot opens the name.
bool has_md_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

}  // namespace

std::optional<std::uint64_t> corpus_file_cap(std::optional<std::string_view> value) {
  if (!value) return kDefaultMaxFiles;
  const std::optional<std::uint64_t> parsed = env::parse_u64(*value);
  if (!parsed) return kDefaultMaxFiles;
  if (*parsed == 0) return std::nullopt;
  return parsed;
}

void collect_corpus_files(const fs::path& dir, std::vector<fs::path>& files, std::uint32_t depth) {
  const std::optional<std::uint64_t> cap = cap_from_environment();
  if (depth >= kMaxCorpusDepth || is_full(files, cap)) return;

  // Names in byte order, so a cap keeps the same files on every file system.
  // Each entry's type comes from the listing itself where the file system
  // gives it, so only the others are looked at one by one.
  struct Entry {
    std::string name;
    fs::file_type type;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    entries.push_back(Entry{it->path().filename().string(), status_ec ? fs::file_type::not_found : status.type()});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  for (const auto& [name, type] : entries) {
    if (type == fs::file_type::not_found || type == fs::file_type::symlink) continue;
    const fs::path entry = dir / name;
    if (type == fs::file_type::directory) {
      collect_corpus_files(entry, files, depth + 1);
      continue;
    }
    if (!has_md_extension(name)) continue;
    if (is_full(files, cap)) {
      warn_cap_reached(*cap);
      return;
    }
    files.push_back(entry);
  }
}

}  // namespace tolvar::knowledge

#pragma once

// The knowledge documents offered to the research phase: where the knowledge
// lives, the Markdown files in it, and a keyword score of each file against
// the requirement.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tolvar::agent::learning {

// A directory that exists (links followed); false on any error.
inline bool is_existing_directory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The project's `knowledge` when it lists at least one entry; else the
// directory named by TOLVAR_KNOWLEDGE_DIR; else `.tolvar/knowledge` under the
// home (HOME, or USERPROFILE when HOME is unset or empty) when it is a
// directory; else the project's `knowledge` path. Never fails.
std::filesystem::path knowledge_root(const std::filesystem::path& project_root);

// Appends the `.md` files under `dir`, names in byte order (at most 4 levels
// below, no new directory entered once 200 names are held). A name holding
// "/knowledge/" keeps only what follows it, as long as joining that to `dir`
// leads back to the file; else the full path is kept. Unreadable entries and
// paths that are not valid UTF-8 are skipped.
void collect_knowledge_files(const std::filesystem::path& dir, std::vector<std::string>& out, std::size_t depth);

// Lower-cased ASCII letter/digit runs of 3+ characters, stop words removed,
// each once, in order of first appearance.
std::vector<std::string> extract_keywords(std::string_view requirement);

// 2 per keyword in the lower-cased name, 1 per keyword in the lower-cased
// first 500 characters of the document's content, read from `content_path`
// (the name itself when none is given); nothing for content that cannot be
// read or is not a regular file.
std::uint32_t score_path(std::string_view name, const std::vector<std::string>& keywords,
                         const std::filesystem::path& content_path = {});

}  // namespace tolvar::agent::learning

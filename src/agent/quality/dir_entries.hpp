#pragma once

// Directory listing for the quality walks: entries in byte order of their
// names (file systems list in hash order, so caps and bundles would differ
// between machines), typed without following links.

#include <filesystem>
#include <string>
#include <vector>

namespace tolvar::agent::quality {

enum class EntryKind { Directory, File, Other };  // a link is neither a directory nor a file

struct DirEntry {
  std::filesystem::path path;
  std::string name;
  EntryKind kind = EntryKind::Other;
};

// The entries of `dir`, sorted by name bytes. An unlistable directory has
// none; an entry whose type cannot be read is left out.
std::vector<DirEntry> sorted_entries(const std::filesystem::path& dir);

}  // namespace tolvar::agent::quality

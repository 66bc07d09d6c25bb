#include "agent/quality/dir_entries.hpp"

#include <algorithm>
#include <system_error>

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

std::vector<DirEntry> sorted_entries(const fs::path& dir) {
  std::vector<DirEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The type the listing itself gives, so a large tree costs no stat per
    // entry; only on a file system that gives none is the entry looked up,
    // and a link is never followed.
    std::error_code type_ec;
    const bool link = it->is_symlink(type_ec);
    if (type_ec) continue;
    EntryKind kind = EntryKind::Other;
    if (!link) {
      const bool directory = it->is_directory(type_ec);
      if (type_ec) continue;
      if (directory) {
        kind = EntryKind::Directory;
      } else if (it->is_regular_file(type_ec)) {
        kind = EntryKind::File;
      } else if (type_ec) {
        continue;
      }
    }
    entries.push_back(DirEntry{it->path(), it->path().filename().native(), kind});
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace tolvar::agent::quality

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
    std::error_code type_ec;
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec) continue;
    EntryKind kind = EntryKind::Other;
    if (fs::is_directory(status)) kind = EntryKind::Directory;
    else if (fs::is_regular_file(status)) kind = EntryKind::File;
    entries.push_back(DirEntry{it->path(), it->path().filename().native(), kind});
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace tolvar::agent::quality

/*
 * Tells an adopted project by its marker path: whatever exists there counts, unless it is a
 * directory.
 */
#include "agent/adopt/adoption.hpp"

#include <sys/stat.h>

namespace tolvar::agent::adopt {

bool is_adopted(const std::filesystem::path& root) {
  struct stat info {};
  const std::filesystem::path marker = root / ".tolvar" / "adopt.json";
  return ::stat(marker.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace tolvar::agent::adopt

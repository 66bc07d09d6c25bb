#include "core/paths.hpp"

#include <system_error>

#include "core/env.hpp"

namespace tolvar::paths {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    auto value = env::get(name);
    if (value && !value->empty()) return fs::path(*value);
  }
  return std::nullopt;
}

fs::path project_root_from(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / ".git", ec) || fs::exists(dir / ".tolvar", ec)) return dir;
    if (dir == dir.parent_path()) break;
  }
  return start;
}

fs::path project_root_or_cwd() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return fs::path(".");
  return project_root_from(cwd);
}

}  // namespace tolvar::paths

#include "app/commands/workspace_root.hpp"

#include "core/paths.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

std::optional<fs::path> nearest_workspace_root(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    // The home (and the filesystem root) hold tolvar's own data folder, never
    // a project's; a project above the home is none of the user's.
    if (paths::is_data_home(dir)) return std::nullopt;
    if (fs::is_directory(dir / ".tolvar", ec)) return dir;
    if (!dir.has_relative_path() || dir == dir.parent_path()) return std::nullopt;
  }
}

}  // namespace tolvar::app::commands

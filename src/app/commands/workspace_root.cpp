#include "app/commands/workspace_root.hpp"

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "core/env.hpp"
#include "core/paths.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

// The hook asks this for every write it judges: a plain path is walked as text.
bool plain_absolute(std::string_view text) {
  if (text.size() < 2 || text.front() != '/' || text.back() == '/') return false;
  return text.find("//") == std::string_view::npos && text.find("/./") == std::string_view::npos &&
         text.find("/../") == std::string_view::npos && !text.ends_with("/.") && !text.ends_with("/..");
}

namespace {

bool holds_workspace(std::string& folder) {
  const std::size_t size = folder.size();
  folder += "/.tolvar";
  struct stat info {};
  const bool found = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  folder.resize(size);
  return found;
}

// The user's home in the same plain form, when it is absolute (a home
// given relative stops no walk). The variables are read as paths::home_dir
// reads them; a home already plain (the usual one) is taken as it is.
std::optional<std::string> plain_home() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    std::optional<std::string> value = env::get(name);
    if (!value || value->empty()) continue;
    if (value->front() != '/') return std::nullopt;
    if (plain_absolute(*value)) return value;
    fs::path normal = fs::path(*value).lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal.native();
  }
  return std::nullopt;
}

std::optional<std::string> nearest_below_plain(std::string folder) {
  const std::optional<std::string> home = plain_home();
  for (;;) {
    if (home && folder == *home) return std::nullopt;
    if (holds_workspace(folder)) return folder;
    const std::size_t slash = folder.rfind('/');
    if (slash == 0) return std::nullopt;  // next is the filesystem root
    folder.resize(slash);
  }
}

}  // namespace

std::optional<fs::path> nearest_workspace_root(const fs::path& start) {
  if (plain_absolute(start.native())) {
    std::optional<std::string> found = nearest_below_plain(start.native());
    if (!found) return std::nullopt;
    return fs::path(std::move(*found));
  }
  std::error_code ec;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    // The home (and the filesystem root) hold tolvar's own data folder, never
    // a project's; a project above the home is none of the user's.
    if (paths::is_data_home(dir)) return std::nullopt;
    if (fs::is_directory(dir / ".tolvar", ec)) return dir;
    if (!dir.has_relative_path() || dir == dir.parent_path()) return std::nullopt;
  }
}

std::optional<std::string> nearest_workspace_root_text(std::string_view start) {
  if (plain_absolute(start)) return nearest_below_plain(std::string(start));
  std::optional<fs::path> found = nearest_workspace_root(fs::path(start));
  if (!found) return std::nullopt;
  return found->native();
}

}  // namespace tolvar::app::commands

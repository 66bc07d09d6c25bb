#include "core/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>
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

namespace {

// `dir` without "." and ".." components or a trailing separator.
fs::path normal_folder(const fs::path& dir) {
  fs::path normal = dir.lexically_normal();
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

bool is_home(const fs::path& normal_dir) {
  const std::optional<fs::path> home = home_dir();
  return home && home->is_absolute() && normal_folder(*home) == normal_dir;
}

}  // namespace

bool is_data_home(const fs::path& dir) {
  const fs::path normal = normal_folder(dir);
  return (normal.is_absolute() && !normal.has_relative_path()) || is_home(normal);
}

fs::path project_root_from(const fs::path& start) {
  std::error_code ec;
  for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
    const bool data_home = is_data_home(dir);
    if (fs::exists(dir / ".git", ec) || (!data_home && fs::exists(dir / ".tolvar", ec))) return dir;
    if (data_home || dir == dir.parent_path()) break;
  }
  return start;
}

fs::path resolve_write_target(const fs::path& path) {
  constexpr int kMaxLinks = 40;
  std::deque<std::string> pending;
  for (const fs::path& part : path.relative_path()) pending.push_back(part.string());
  fs::path current = path.root_path().empty() ? fs::path("/") : path.root_path();
  std::size_t missing = 0;  // trailing components of `current` that do not exist
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = current.parent_path();
      if (missing > 0) --missing;
      continue;
    }
    fs::path next = current / part;
    struct stat st {};
    if (missing > 0 || ::lstat(next.c_str(), &st) != 0) {
      current = std::move(next);
      ++missing;
      continue;
    }
    if (!S_ISLNK(st.st_mode) || links >= kMaxLinks) {
      current = std::move(next);
      continue;
    }
    ++links;
    std::error_code ec;
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) {
      current = std::move(next);
      continue;
    }
    if (target.is_absolute()) current = target.root_path();
    std::vector<std::string> parts;
    for (const fs::path& t : target.relative_path()) parts.push_back(t.string());
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return current;
}

fs::path project_root_or_cwd() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return fs::path(".");
  return project_root_from(cwd);
}

bool is_plain_component(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace tolvar::paths

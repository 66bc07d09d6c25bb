/*
 * Finds the project root by climbing from a folder, and works out where a write lands once
 * symbolic links are followed. The climb tests each folder for markers, then asks whether it is a
 * data home or lies just below a git ceiling before moving to the parent. Those checks share one
 * lexical normal form, so differently spelled paths compare equal. The link walk is separate and
 * works on plain text with lstat and readlink.
 */
#include "core/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  // "/a/b/" normalises with an empty last name, and its parent is "/a/b". The root has no relative
  // part and stays as it is.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

bool is_home(const fs::path& normal_dir) {
  const std::optional<fs::path> home = home_dir();
  // A relative home matches nothing, since it names no fixed folder.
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
    // A `.git` counts even in a data home; just `.tolvar` is ignored there.
    if (fs::exists(dir / ".git", ec) || (!data_home && fs::exists(dir / ".tolvar", ec))) return dir;
    // Tested after the markers, so the boundary folder itself can still be the root. The parent of
    // "/" is "/", so without the second test the climb would not end. A relative start ends at the
    // empty path instead.
    if (data_home || dir == dir.parent_path() || git_ceiling_above(dir)) break;
  }
  return start;
}

bool git_ceiling_above(const fs::path& dir) {
  const std::optional<std::string> listed = env::get("GIT_CEILING_DIRECTORIES");
  if (!listed || listed->empty()) return false;
  std::error_code ec;
  const fs::path parent = normal_folder(fs::absolute(dir, ec)).parent_path();
  if (ec || parent.empty()) return false;
  // A failure leaves this empty, and then just the lexical comparison below can match.
  const fs::path real_parent = fs::weakly_canonical(parent, ec);
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path entry(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!entry.is_absolute()) continue;  // git ignores a relative entry as well
    const fs::path ceiling = normal_folder(entry);
    if (ceiling == parent) return true;
    const fs::path real_ceiling = fs::weakly_canonical(ceiling, ec);
    if (!ec && !real_parent.empty() && real_ceiling == real_parent) return true;
  }
  return false;
}

// A plain walk over the text: names are what lies between '/', so no path
// object or queue of names is built for each one.
std::string resolve_write_target_below(std::string_view real_folder, std::string_view rest) {
  // `current` is the resolved part and `pending` holds the names to come. Each turn moves one name
  // across, or replaces a link by its text.
  constexpr int kMaxLinks = 40;
  std::string current(real_folder.empty() ? std::string_view("/") : real_folder);
  std::string pending(rest);  // the names still to walk, from `at`
  std::size_t at = 0;
  std::size_t missing = 0;  // trailing names of `current` that do not exist
  int links = 0;
  std::string target;
  while (at < pending.size()) {
    const std::size_t slash = std::min(pending.find('/', at), pending.size());
    const std::string_view part(pending.data() + at, slash - at);
    at = slash < pending.size() ? slash + 1 : slash;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const std::size_t up = current.rfind('/');
      // "/a/b" is cut to "/a", "/a" to "/", and "/" stays "/".
      current.resize(up == 0 || up == std::string::npos ? 1 : up);
      // Dropping a missing name may bring the walk back to an existing folder; at zero, lstat is
      // used again.
      if (missing > 0) --missing;
      continue;
    }
    const std::size_t folder_size = current.size();
    if (current.back() != '/') current.push_back('/');
    current.append(part);
    struct stat st {};
    // Nothing can exist below a missing name, so the names after it are appended without a system
    // call.
    if (missing > 0 || ::lstat(current.c_str(), &st) != 0) {
      ++missing;
      continue;
    }
    if (!S_ISLNK(st.st_mode) || links >= kMaxLinks) continue;
    ++links;
    // Links under /proc can report size 0, hence the minimum of 256.
    target.resize(std::max<std::size_t>(256, static_cast<std::size_t>(st.st_size) + 1));
    ssize_t length = 0;
    // readlink cuts long text silently, so a completely filled buffer may be incomplete and is
    // doubled for another try.
    while ((length = ::readlink(current.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(length) == target.size())
      target.resize(target.size() * 2);
    if (length <= 0) continue;  // unreadable: taken as the name it is
    target.resize(static_cast<std::size_t>(length));
    // The link's text replaces its name: walked from its folder, or from
    // the top when it is absolute.
    current.resize(folder_size);
    if (target.front() == '/') current = "/";
    target.push_back('/');
    // With `current` "/srv" and `pending` "link/x", a link to "../data" makes `pending`
    // "../data/x", which resolves to "/data/x".
    target.append(pending, at);
    pending.swap(target);
    at = 0;
  }
  return current;
}

// Starting at "/" is right for an absolute path; a relative one would be taken from the root.
fs::path resolve_write_target(const fs::path& path) { return resolve_write_target_below("/", path.native()); }

fs::path project_root_or_cwd() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return fs::path(".");
  return project_root_from(cwd);
}

std::string joined_path_text(std::string_view folder, std::string_view relative) {
  std::string out;
  out.reserve(folder.size() + 1 + relative.size());
  out.append(folder);
  if (!folder.empty() && folder.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

bool is_plain_component(std::string_view name) noexcept {
  // The explicit length 3 keeps the NUL in the set; as a C string it would end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace tolvar::paths

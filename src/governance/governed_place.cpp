#include "governance/governed_place.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/paths.hpp"

namespace tolvar::governance {

namespace fs = std::filesystem;

namespace {

// The governance files found by name, and the folders whose every file is one.
constexpr std::array<std::string_view, 5> kGovernedFileNames{".tolvar/rules.toml", ".tolvar/trust.json", ".tolvarrc",
                                                             ".claude/settings.json", ".claude/settings.local.json"};
constexpr std::array<std::string_view, 2> kGovernedFolderNames{".tolvar/audit", ".git/hooks"};

// An absolute path with its links resolved as far as they exist; a relative
// one only made lexically normal.
fs::path resolved_path(const fs::path& path) {
  if (!path.is_absolute()) return path.lexically_normal();
  return paths::resolve_write_target(path.lexically_normal());
}

// The names of a path below its root, "." and empty names left out.
std::vector<std::string> names_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : path.relative_path()) {
    std::string name = part.string();
    if (!name.empty() && name != ".") out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::string_view> views_of(const std::vector<std::string>& names, std::size_t from = 0) {
  return {names.begin() + static_cast<std::ptrdiff_t>(std::min(from, names.size())), names.end()};
}

// How a path stands to a folder: the number of the folder's names it
// matches from the start (each name of the path may be a shell pattern).
std::size_t matching_prefix(const std::vector<std::string>& path, const std::vector<std::string>& folder) {
  std::size_t i = 0;
  while (i < path.size() && i < folder.size() && component_names(path[i], folder[i])) ++i;
  return i;
}

}  // namespace

bool is_under_proc(const fs::path& resolved) {
  if (!resolved.is_absolute()) return false;
  const auto names = names_of(resolved);
  return !names.empty() && names.front() == "proc";
}

GovernedPlace GovernedPlace::at(const fs::path& root, const std::optional<fs::path>& cwd,
                                const std::optional<fs::path>& home, Lookup lookup, RootForm root_form) {
  GovernedPlace place;
  place.lookup_ = lookup;
  place.root_ = root_form == RootForm::Real ? root : resolved_path(root);
  // A call made from the root itself (the usual case) resolves it once.
  if (cwd && !cwd->empty()) place.cwd_ = *cwd == root ? place.root_ : resolved_path(*cwd);
  if (home && !home->empty() && home->is_absolute()) {
    if (lookup == Lookup::Upfront) {
      place.home_ = resolved_path(*home);
    } else {
      place.home_given_ = home->native();
    }
  }
  if (lookup == Lookup::Upfront) place.governance_files_ = place.governance_files();
  return place;
}

GovernedPlace GovernedPlace::for_one_verdict(const fs::path& root, const std::optional<fs::path>& cwd,
                                             std::string_view home, RootForm root_form) {
  GovernedPlace place = at(root, cwd, std::nullopt, Lookup::OnDemand, root_form);
  // Absolute as a path reads it: it starts at the root folder.
  if (home.starts_with('/')) place.home_given_ = std::string(home);
  return place;
}

std::optional<fs::path> GovernedPlace::home() const {
  if (lookup_ == Lookup::OnDemand) {
    if (!home_given_) return std::nullopt;
    return resolved_path(fs::path(*home_given_));
  }
  return home_;
}

std::vector<GovernedPlace::FileId> GovernedPlace::governance_files() const {
  std::vector<FileId> out;
  auto note = [&](const fs::path& file, std::string shown) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back({st.st_dev, st.st_ino, std::move(shown)});
  };
  for (std::string_view name : kGovernedFileNames) note(root_ / name, std::string(name));
  for (std::string_view folder : kGovernedFolderNames) {
    std::error_code ec;
    fs::directory_iterator it(root_ / folder, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      note(it->path(), std::string(folder) + "/" + it->path().filename().string());
    }
  }
  return out;
}

PlacedPath GovernedPlace::place(std::string_view path) const {
  const bool absolute = path.starts_with('/');
  if (!absolute && !cwd_) {
    // Nothing to resolve against: judged as inside, lexically.
    std::string normal = fs::path(path).lexically_normal().native();
    return {Landing::Inside, normal, normal};
  }
  // A plain string walk is exact here: the root is a walk's own result (no
  // link, "." or ".." in it), so the text before a name under it needs no
  // lookup, and a resolved path's names are what lies between its '/'.
  std::string given;
  if (!absolute) {
    given = cwd_->native();
    if (!given.ends_with('/')) given.push_back('/');
  }
  given.append(path);
  const std::string& root = root_.native();
  const bool below_root = root_.is_absolute() && root.size() > 1 && given.starts_with(root) &&
                          (given.size() == root.size() || given[root.size()] == '/');
  std::string resolved = below_root
                             ? paths::resolve_write_target_below(root, std::string_view(given).substr(root.size()))
                             : paths::resolve_write_target_below("/", given);
  PlacedPath out;
  const auto under = [&](std::string_view folder) {
    return folder == "/" ||
           (resolved.starts_with(folder) && (resolved.size() == folder.size() || resolved[folder.size()] == '/'));
  };
  if (under("/proc")) {
    out.landing = Landing::Unplaceable;
  } else if (!root_.is_absolute() || !under(root)) {
    out.landing = Landing::Outside;
  } else {
    out.landing = Landing::Inside;
    const std::size_t skip = root.size() == 1 ? 1 : std::min(resolved.size(), root.size() + 1);
    if (resolved.size() > skip) out.relative.assign(resolved, skip);
    else out.relative = ".";
  }
  out.resolved = std::move(resolved);
  return out;
}

Protection GovernedPlace::protection(const fs::path& resolved) const {
  const std::vector<std::string> names = names_of(resolved);
  if (is_under_proc(resolved) || !root_.is_absolute())
    return classify_components(views_of(names), GitScope::Anywhere, false);
  const std::vector<std::string> root = names_of(root_);
  const std::size_t matched = matching_prefix(names, root);
  if (matched == names.size() && matched <= root.size()) return Protection::Project;  // the root or above it
  if (matched == root.size()) return classify_components(views_of(names, root.size()), GitScope::Top, true);
  return classify_components(views_of(names), GitScope::Never, false);
}

std::optional<std::string> GovernedPlace::same_file_as_governance(const std::string& resolved) const {
  if (lookup_ == Lookup::Upfront && governance_files_.empty()) return std::nullopt;
  // Every governance file is a regular file: nothing else (a path that does
  // not exist yet, the usual new file) can be one, whatever the folders hold.
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::vector<FileId> looked_up = lookup_ == Lookup::OnDemand ? governance_files() : std::vector<FileId>{};
  for (const FileId& id : lookup_ == Lookup::OnDemand ? looked_up : governance_files_)
    if (id.device == st.st_dev && id.inode == st.st_ino) return id.shown;
  return std::nullopt;
}

std::optional<std::string> GovernedPlace::relative_inside(const fs::path& resolved) const {
  if (!root_.is_absolute() || is_under_proc(resolved)) return std::nullopt;
  const std::vector<std::string> names = names_of(resolved);
  const std::vector<std::string> root = names_of(root_);
  if (names.size() < root.size() || matching_prefix(names, root) != root.size()) return std::nullopt;
  std::string out;
  for (std::size_t i = root.size(); i < names.size(); ++i) {
    if (!out.empty()) out += '/';
    out += names[i];
  }
  return out;
}

bool GovernedPlace::holds_home(const fs::path& resolved) const {
  const std::optional<fs::path> home_path = home();
  if (!home_path) return false;
  const std::vector<std::string> names = names_of(resolved);
  const std::vector<std::string> home = names_of(*home_path);
  if (names.size() <= home.size()) return matching_prefix(names, home) == names.size();
  // Everything directly in home (`~/*`).
  return names.size() == home.size() + 1 && matching_prefix(names, home) == home.size() &&
         (names.back() == "*" || names.back() == ".*");
}

}  // namespace tolvar::governance

#include "host/private_temp.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "core/env.hpp"
#include "platform/spawn_support.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

bool below_or_at(const fs::path& path, const fs::path& folder) {
  const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// The absolute paths a text names: itself, or each part of a list (PATH).
std::vector<fs::path> named_paths(std::string_view text) {
  std::vector<fs::path> out;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t end = std::min(text.find(':', pos), text.size());
    const std::string_view part = text.substr(pos, end - pos);
    if (part.starts_with('/')) out.emplace_back(std::string(part));
    pos = end + 1;
  }
  return out;
}

// `path` as named, each link it leads through one step at a time, and
// where it ends as the kernel resolves it (a loop ends the steps).
std::vector<fs::path> link_chain(const fs::path& path) {
  std::vector<fs::path> chain{path.lexically_normal()};
  constexpr int kMostSteps = 40;  // the kernel's own limit on links followed
  for (int step = 0; step < kMostSteps; ++step) {
    std::error_code ec;
    const fs::path& at = chain.back();
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    chain.push_back((target.is_absolute() ? target : at.parent_path() / target).lexically_normal());
  }
  if (const std::optional<fs::path> end = resolved(path)) chain.push_back(*end);
  return chain;
}

// How a floor keeps its base off the shared temporary folders: the
// namespaces show private folders in their place; Landlock, which cannot
// hide a folder, grants none of them and only the session's own.
enum class TempFloor : bool { Private, Ungranted };

// The shared folders' writable entries go (and tolvar's own TMPDIR where it
// lies in one): the private folders or the session's own stand in their place.
void drop_shared_grants(platform::ReadOnlyFloor& floor, const std::vector<fs::path>& shared) {
  const auto in_temp = [&](const fs::path& path) {
    return std::any_of(shared.begin(), shared.end(), [&](const fs::path& t) { return path != t && below_or_at(path, t); });
  };
  std::erase_if(floor.paths, [&](const platform::FloorPath& p) {
    if (p.read_only || !p.source.empty()) return false;
    return std::any_of(shared.begin(), shared.end(), [&](const fs::path& t) { return p.path == t; }) ||
           (in_temp(p.path) && env::get("TMPDIR") && resolved(*env::get("TMPDIR")) == p.path);
  });
}

// The writable places of the shared folders a base is told by name, to
// list before the floor's own entries. On the private folders HOME comes
// back whole (the floor's entries in it keep their access). Under Landlock
// a grant cannot be narrowed below it, so HOME and any folder that holds a
// listed entry are never granted: HOME's writable places are the floor's
// own entries, and what a base is named there stays as the floor lists it.
std::vector<platform::FloorPath> named_places(const platform::ReadOnlyFloor& floor, const std::vector<fs::path>& shared,
                                              const fs::path& session_folder, const platform::SpawnOptions& options,
                                              TempFloor kind) {
  // The tree's own folder is named to it (TMPDIR) but is no neighbour's:
  // what lies beside it is other programs' (tolvar's own TMPDIR, where a
  // `.git` planted would govern every folder in it), so nothing above it
  // comes back with it.
  const fs::path own = resolved(session_folder).value_or(session_folder);
  const auto in_temp = [&](const fs::path& path) {
    return std::any_of(shared.begin(), shared.end(), [&](const fs::path& t) { return path != t && below_or_at(path, t); });
  };
  std::vector<platform::FloorPath> back;
  // Held without a grant of its own: HOME under Landlock.
  std::vector<fs::path> held;
  // Held by an entry already: shown by it, with its own access.
  const auto listed = [&](const fs::path& path) {
    const auto holds = [&](const platform::FloorPath& p) { return below_or_at(path, p.path); };
    return std::any_of(floor.paths.begin(), floor.paths.end(), holds) || std::any_of(back.begin(), back.end(), holds) ||
           std::any_of(held.begin(), held.end(), [&](const fs::path& h) { return below_or_at(path, h); });
  };
  const auto holds_listed = [&](const fs::path& folder) {
    const auto has = [&](const platform::FloorPath& p) { return below_or_at(p.path, folder); };
    return std::any_of(floor.paths.begin(), floor.paths.end(), has) || std::any_of(back.begin(), back.end(), has) ||
           std::any_of(held.begin(), held.end(), [&](const fs::path& h) { return below_or_at(h, folder); });
  };
  // A named path comes back with the highest folder above it that holds
  // nothing the floor lists: what lies beside it (a program's modules, a
  // fixture's files) is found there as before. The name as given (a link
  // kept in the folder), every link it leads through (a program linked to
  // a link in another temporary folder) and where it ends; one not made
  // yet, with its folder.
  const auto bind_back = [&](const fs::path& named) {
    for (fs::path form : link_chain(named)) {
      // A path named for the base to make (a file it records to): its folder.
      std::error_code ec;
      while (!form.empty() && in_temp(form) && !fs::exists(fs::symlink_status(form, ec))) form = form.parent_path();
      if (form.empty() || !in_temp(form)) continue;
      fs::path top = form;
      for (fs::path up = top.parent_path();
           up != top && in_temp(up) && !holds_listed(up) && !below_or_at(own, up); up = top.parent_path())
        top = up;
      const std::optional<fs::path> real = resolved(top);
      if (!real || !in_temp(*real) || listed(*real)) continue;
      if (kind == TempFloor::Ungranted && holds_listed(*real)) continue;
      back.push_back({*real, false});
    }
  };
  const std::optional<std::string> home = env::get("HOME");
  if (home && fs::path(*home).is_absolute()) {
    // HOME first: the places of it the floor lists lie in it, not above it.
    if (const std::optional<fs::path> real = resolved(*home); real && in_temp(*real)) {
      if (kind == TempFloor::Private)
        back.push_back({*real, false});
      else
        held.push_back(*real);
    }
  }
  bind_back("/tmp/.X11-unix");
  if (fs::path(options.program).is_absolute()) bind_back(options.program);
  for (const std::string& arg : options.args)
    if (arg.starts_with('/') && arg.find(':') == std::string::npos) bind_back(arg);
  const std::string cwd = options.cwd ? options.cwd->string() : std::string();
  for (const std::string& entry : platform::spawn_detail::child_environment(options.env, cwd)) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // Boundaries and history, not places the base reads: git's ceiling
    // (often the folder around everything) and the shell's last folder.
    const std::string_view name = std::string_view(entry).substr(0, eq);
    if (name == "GIT_CEILING_DIRECTORIES" || name == "OLDPWD") continue;
    for (const fs::path& named : named_paths(std::string_view(entry).substr(eq + 1))) bind_back(named);
  }
  return back;
}

std::vector<fs::path> shared_temp_folders() {
  std::vector<fs::path> out;
  for (const char* shared : {"/tmp", "/var/tmp"})
    if (const std::optional<fs::path> real = resolved(shared)) out.push_back(*real);
  return out;
}

}  // namespace

void show_private_temp(platform::ReadOnlyFloor& floor, const fs::path& session_folder,
                       const platform::SpawnOptions& options) {
  struct Temp {
    fs::path shared;
    fs::path own;
  };
  std::vector<Temp> temps;
  for (const auto& [shared, name] : {std::pair{"/tmp", "tmp"}, std::pair{"/var/tmp", "var-tmp"}}) {
    const std::optional<fs::path> real = resolved(shared);
    if (!real) continue;
    const fs::path own = session_folder / name;
    // Sticky and open to all, as the shared folder is.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (::chmod(own.c_str(), 01777) != 0) return;
    temps.push_back({*real, own});
  }
  if (temps.empty()) return;
  std::vector<fs::path> shared;
  for (const Temp& t : temps) shared.push_back(t.shared);
  drop_shared_grants(floor, shared);
  for (const Temp& t : temps) floor.private_folders.push_back({t.shared, false, t.own});
  // Bound back first, so every entry of the floor below them still holds.
  std::vector<platform::FloorPath> back = named_places(floor, shared, session_folder, options, TempFloor::Private);
  floor.paths.insert(floor.paths.begin(), back.begin(), back.end());
}

void grant_session_temp_only(platform::ReadOnlyFloor& floor, const fs::path& session_folder,
                             const platform::SpawnOptions& options) {
  const std::vector<fs::path> shared = shared_temp_folders();
  drop_shared_grants(floor, shared);
  if (const std::optional<fs::path> own = resolved(session_folder)) floor.paths.push_back({*own, false});
  for (platform::FloorPath& place : named_places(floor, shared, session_folder, options, TempFloor::Ungranted))
    floor.paths.push_back(std::move(place));
}

}  // namespace tolvar::host

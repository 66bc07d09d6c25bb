#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::paths {

// The user's home directory: HOME, else USERPROFILE; an unset or empty
// variable counts as absent. Parts of the system that give an empty value
// another meaning read the variables themselves.
std::optional<std::filesystem::path> home_dir();

// A name from outside that stays one folder entry when joined to a folder:
// not empty, not "." or "..", no "/", "\\" or NUL.
bool is_plain_component(std::string_view name) noexcept;

// Whether a `.tolvar` folder in `dir` is tolvar's own data folder rather
// than a project's: the user's home keeps the staged corpus and global state
// there, and so does the filesystem root where tolvar once ran with HOME=/.
// Compared lexically, so it costs no system call.
bool is_data_home(const std::filesystem::path& dir);

// The nearest ancestor of the current directory (itself included) that holds
// `.git` or `.tolvar`; else the current directory; "." when even that is unreadable.
// The search never goes above the user's home or a GIT_CEILING_DIRECTORIES folder, and a data home's `.tolvar`
// does not count (see is_data_home).
std::filesystem::path project_root_or_cwd();

// The same search, starting from `start`.
std::filesystem::path project_root_from(const std::filesystem::path& start);

// Whether a search for a repository that has reached `dir` must not go on to
// its parent: the parent is one of the folders GIT_CEILING_DIRECTORIES lists
// (absolute paths split by ':'), which git itself never climbs into. Every
// walk up towards a `.git` asks this, so tolvar finds the repository git
// would find and never one the user fenced off.
bool git_ceiling_above(const std::filesystem::path& dir);

// Where a write to the absolute `path` really lands: every symbolic link
// (a dangling one included, since writing through it creates its target) and
// every ".." is resolved through the components that exist, as the kernel
// would; the components that do not exist yet are appended lexically.
// `/proc/self/cwd`-style links resolve like any other link. Past 40 links
// (a loop) the rest is taken lexically.
std::filesystem::path resolve_write_target(const std::filesystem::path& path);

// The same walk, begun in `real_folder` (absolute, with no link, ".", ".."
// or trailing '/' in it, as a walk's own result is) for the names of
// `rest`: a caller that knows where a path's real part ends skips its
// lookups. The result is the same as for `real_folder` + "/" + `rest`.
std::string resolve_write_target_below(std::string_view real_folder, std::string_view rest);

// The text of `folder / relative` as std::filesystem joins it, for a
// `relative` that does not start with '/': a separator between them unless
// `folder` is empty or already ends with one. A caller that only joins names
// to open a file builds no path object (each one splits out and stores its
// names).
std::string joined_path_text(std::string_view folder, std::string_view relative);

}  // namespace tolvar::paths

#pragma once

#include <filesystem>
#include <optional>

namespace tolvar::paths {

// The user's home directory: HOME, else USERPROFILE; an unset or empty
// variable counts as absent. Parts of the system that give an empty value
// another meaning read the variables themselves.
std::optional<std::filesystem::path> home_dir();

// The nearest ancestor of the current directory (itself included) that holds
// `.git` or `.tolvar`; else the current directory; "." when even that is unreadable.
std::filesystem::path project_root_or_cwd();

// The same search, starting from `start`.
std::filesystem::path project_root_from(const std::filesystem::path& start);

}  // namespace tolvar::paths

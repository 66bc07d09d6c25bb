#pragma once

// Finding the governed project from anywhere inside it: the hook commands
// carry no project path, so they look for the nearest `.tolvar` workspace.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::app::commands {

// `text` names a file or folder plainly: absolute, with no empty, "." or
// ".." name and no separator at its end. Then its ancestors are the texts
// before its separators, and the file system sees the same folders as a
// path's own reading of them, so it can be walked as text.
bool plain_absolute(std::string_view text);

// The nearest of `start` and its ancestors that holds a directory named
// `.tolvar` (a plain file of that name does not count); none at the top.
// The walk stops at the user's home, whose `.tolvar` is tolvar's data folder,
// and never takes the filesystem root's.
std::optional<std::filesystem::path> nearest_workspace_root(const std::filesystem::path& start);

// The same search for a folder given as text, answered as text: a plain
// absolute folder (the usual one) is walked without a path object.
std::optional<std::string> nearest_workspace_root_text(std::string_view start);

}  // namespace tolvar::app::commands

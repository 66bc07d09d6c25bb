#pragma once

// Writing into a repository we did not create. Anyone may have planted a
// symbolic link there (`TOLVAR.md` -> `~/.bashrc`, `.tolvar` -> somewhere
// else), so nothing below the root is ever reached through a link: each
// directory on the way is opened without following one, and the file itself
// is opened the same way. The root is the caller's own choice and is taken
// as given.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files_below.hpp"

namespace tolvar::agent::adopt {

using platform::create_dirs_below;

// Writes `content` whole to `relative` below `root`; its directory must exist.
inline std::error_code write_file_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                        std::string_view content) {
  return platform::write_file_below(root, relative, content, platform::WriteBelow{.create_parents = false});
}

// The text of a write error for a note; a refused link says so plainly.
std::string write_error_text(std::error_code ec);

}  // namespace tolvar::agent::adopt

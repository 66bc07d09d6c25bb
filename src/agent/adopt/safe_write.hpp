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

// Replaces `relative` below `root` whole; its directory must exist. Through
// a temporary file, so a write that fails (a full disk) leaves the earlier
// file as it was, never an empty one.
inline std::error_code write_file_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                        std::string_view content) {
  return platform::replace_file_below(root, relative, content, platform::WriteBelow{.create_parents = false});
}

// The text of a write error for a note; a refused link says so plainly.
std::string write_error_text(std::error_code ec);

}  // namespace tolvar::agent::adopt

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

namespace tolvar::agent::adopt {

// Creates the directory `relative` below `root` with its missing parents.
// A link or a non-directory anywhere on the way is an error.
std::error_code create_dirs_below(const std::filesystem::path& root, const std::filesystem::path& relative);

// Writes `content` whole to `relative` below `root`, creating the file or
// replacing the content of a regular file there. Its directory must exist; a
// link on the way or at the file itself, or an entry that is not a regular
// file, is refused and left untouched.
std::error_code write_file_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                 std::string_view content);

// The text of a write error for a note; a refused link says so plainly.
std::string write_error_text(std::error_code ec);

}  // namespace tolvar::agent::adopt

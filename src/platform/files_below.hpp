#pragma once

// Writing into a directory tree we did not create (a repository from anyone):
// a symbolic link planted there (`TOLVAR.md` -> `~/.bashrc`, `.tolvar` ->
// elsewhere) must never redirect a write. Each directory below the root is
// opened without following a link and the file itself is opened the same
// way; a link on the way or at the file gives ELOOP or ENOTDIR, an entry that
// is not a regular file EINVAL, and the target is left untouched. The root is
// the caller's own choice and is taken as given.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/fd.hpp"

namespace tolvar::platform {

// The directory `relative` below `root`, each part opened without following a
// link and, with `create`, made first where missing.
std::error_code open_dir_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                               bool create, UniqueFd& out);

// Writes all of `content` to `fd`.
std::error_code write_all(int fd, std::string_view content);

// Creates the directory `relative` below `root` with its missing parents.
std::error_code create_dirs_below(const std::filesystem::path& root, const std::filesystem::path& relative);

struct WriteBelow {
  bool create_parents = true;  // else the file's directory must exist
  bool exclusive = false;      // an existing file is an error (EEXIST) instead of being replaced
};

// Writes `content` whole to `relative` below `root`.
std::error_code write_file_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                 std::string_view content, WriteBelow options = {});

// Replaces `relative` below `root` whole, so a reader sees the old content or
// the new, never a mix: the bytes go to a fresh sibling named ".", the file
// name, ".", the process id, ".", the nanoseconds since the epoch, ".tmp"
// (created exclusively, never through a link), which is flushed and renamed
// over the target. A link at the target is replaced, not followed. On failure
// the target keeps its old content and the temporary file is removed.
std::error_code replace_file_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                                   std::string_view content, WriteBelow options = {});

// Removes the file `relative` below `root`.
std::error_code remove_file_below(const std::filesystem::path& root, const std::filesystem::path& relative);

}  // namespace tolvar::platform

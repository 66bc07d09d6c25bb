#pragma once

#include <filesystem>
#include <string_view>

namespace tolvar {

// Replaces the whole content of `target` so that a reader finds either the old
// complete content or the new one, never a mix: the bytes go to a uniquely
// named temporary file beside the target (stem + ".tmp-<pid>-<nanos>-<n>"),
// which is flushed to disk and renamed over the target. Creates no directory.
// Below the write root (core/write_root.hpp) no folder on the way may be a
// link, and a link at the target's name is replaced, never followed.
// Throws `Error` naming the target; the target is untouched when the temporary
// file cannot be written or the rename is refused, and the temporary file
// removed. Only a target that is a mount point (EBUSY, EXDEV) is written in
// place instead, no longer atomically.
void write_atomic(const std::filesystem::path& target, std::string_view content);

// The temporary name used for `target` (exposed for tests).
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

}  // namespace tolvar

#pragma once

#include <filesystem>
#include <string_view>

namespace tolvar {

// Replaces the whole content of `target` so that a reader finds either the old
// complete content or the new one, never a mix: the bytes go to a uniquely
// named temporary file beside the target (stem + ".tmp-<pid>-<nanos>-<n>"),
// which is flushed to disk and renamed over the target. Creates no directory.
// Throws `Error` naming the target; the target is untouched when the temporary
// file cannot be written, and the temporary file removed. A target the rename
// cannot replace is written in place instead (no longer atomically), and the
// error is then that of this last write.
void write_atomic(const std::filesystem::path& target, std::string_view content);

// The temporary name used for `target` (exposed for tests).
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

}  // namespace tolvar

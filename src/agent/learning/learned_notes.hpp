#pragma once

// Where learned notes live and how they are gathered: the user-wide learned
// directory and the depth-first listing of the Markdown notes of a tree.

#include <filesystem>
#include <optional>
#include <vector>

namespace tolvar::agent::learning {

// `.tolvar/learned` under the home directory (HOME, else USERPROFILE),
// created with its parents when it is not a directory yet (a failure is
// ignored); none when no home directory is known.
std::optional<std::filesystem::path> global_learned_dir();

// Appends the `.md` files below `dir` (depth 0), depth first in byte order of
// names, up to twelve levels down; `_raw` directories and symbolic links are
// passed over; what cannot be listed adds nothing. Never fails.
void collect_files_recursive(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out,
                             unsigned depth = 0);

// The learned notes every surface counts: those of the project's
// `.tolvar/learned`, then those of the user-wide learned directory.
std::vector<std::filesystem::path> learned_note_files(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning

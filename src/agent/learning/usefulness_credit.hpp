#pragma once

// Crediting the knowledge chunks shown for a step in the user's usefulness
// store (see knowledge/usefulness.hpp): one helpful or harmful vote per
// chunk. Several processes may credit at once; the store is always replaced
// whole, so a reader never sees a torn file and whoever renames last wins.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxCreditedChunks = 64;

// Credits the first 64 (path, section) pairs once each (a pair listed twice
// is credited twice) in the store under `home` and writes it back. Errors
// are ignored.
void credit_chunks(const std::filesystem::path& home, const std::vector<std::pair<std::string, std::string>>& chunks,
                   bool success);

}  // namespace tolvar::agent::learning

#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace tolvar::agent::quality {

// Appends the real source files under `dir` (source extensions, something
// left besides blank lines and comments), skipping build, dependency and
// hidden directories; at most 16 levels deep, stopping past 600 paths.
void walk_real_source_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out,
                            std::size_t depth);

}  // namespace tolvar::agent::quality

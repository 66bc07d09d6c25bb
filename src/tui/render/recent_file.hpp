#pragma once

// The example in the empty input box before anything was submitted: a
// suggested request about the project's most recently changed source file.

#include <filesystem>
#include <optional>
#include <string>

#include "tui/app/app.hpp"

namespace tolvar::tui::render {

// The source file under `root` changed last (the first path in byte order
// among equals), relative to `root` with "/" separators. The walk skips
// hidden entries, node_modules, target and symbolic links, goes at most 12
// directories deep and stops once it counted 2000 files; what it cannot read
// it skips.
std::optional<std::string> find_recent_source_file(const std::filesystem::path& root);

// `find_recent_source_file` of the project, looked for once and kept in
// `App::recent_file`.
std::optional<std::string> recent_source_file(App& app);

// The suggestion, while nothing was submitted, the input is empty and no
// gate, turn or run is under way; none otherwise.
std::optional<std::string> example_placeholder(App& app);

}  // namespace tolvar::tui::render

#pragma once

// The UI around the design-system files of `knowledge/design-systems`: the
// hint the run commands give while none is chosen, the short summary of one
// file, and the "Design Systems" page of `/design` without a name.

#include <filesystem>
#include <string>
#include <vector>

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

// The design-system names of the project (the stems of its Markdown files).
std::vector<std::string> design_system_names(const App& app);

// Pushes the pick-a-design-system hint when none is chosen and some exist.
void suggest_design_system(App& app);

// Tagline, use, palette (at most four colours), typography and the number of
// "--" tokens, each line led by two blanks; "  (file not readable)" when the
// file cannot be read as UTF-8 text.
std::string summarize_design_system(const std::filesystem::path& path);

// Opens the "Design Systems" page listing `names` with their summaries.
void render_design_systems_list(App& app, const std::vector<std::string>& names);

}  // namespace tolvar::tui::pages

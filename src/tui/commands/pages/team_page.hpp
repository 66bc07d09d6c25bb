#pragma once

// `/team`: one transcript message that introduces the nine roles of the
// team and, once a build has started, who this run summoned with their
// status and review verdicts, the hand-offs, and which deliverables exist.

#include <filesystem>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_team_page(App& app);

// True when `output/` under `root` holds an entry whose name is valid UTF-8
// and ends with `suffix` (case-sensitive).
bool output_has_suffix(const std::filesystem::path& root, std::string_view suffix);

}  // namespace tolvar::tui::pages

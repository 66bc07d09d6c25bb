#pragma once

// `/export` names the newest proof-pack in `release/`; `/constitution`
// (alias `charter`) opens the team charter, writing the default one first
// when the project has none; `/changelog` opens the program's own change
// history, embedded at build time.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_export(App& app);
void show_charter_page(App& app);
void show_changelog_page(App& app);

// The change history the program carries (Markdown).
std::string_view embedded_changelog();

}  // namespace tolvar::tui::pages

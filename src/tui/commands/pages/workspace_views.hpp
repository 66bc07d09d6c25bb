#pragma once

// Read-only views of the workspace: the conformance report (`/verify`), one
// artifact document (`/diff`), the run history with phase timings (`/runs`)
// and the conversation as plain text (`/history`). Each opens a text page;
// whatever cannot be read becomes a line of the page.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_verify_page(App& app);
void show_diff_page(App& app, std::string_view args);
void show_runs_page(App& app);
void show_history_page(App& app);

}  // namespace tolvar::tui::pages

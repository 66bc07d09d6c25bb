#pragma once

// `/config`: the user's saved choices, where the UI keeps its files, the
// project overrides of `.tolvarrc` and the commands that change each of
// them, on one page, in the UI's language.

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_config_page(App& app);

}  // namespace tolvar::tui::pages

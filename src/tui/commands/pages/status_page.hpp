#pragma once

// `/status`: what the UI knows of the current run on one page (worker and
// design choices, slug and requirement, the nine phases, the gate, the
// artifacts, the quality-gate verdict and the knowledge feeding each phase).
// Fixed English text.

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_status_page(App& app);

}  // namespace tolvar::tui::pages

#pragma once

// `/lessons`: what the learning stores hold for this project (how the
// recorded pitfalls fared, the worst of them with their fixes, the fixes that
// failed and are steered away from, the validated success patterns).

#include "tui/app/app.hpp"

namespace tolvar::tui::pages {

void show_lessons_page(App& app);

}  // namespace tolvar::tui::pages

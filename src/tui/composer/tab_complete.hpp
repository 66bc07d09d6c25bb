#pragma once

// Tab on the composer line: a design-system or seed-template name after
// "/design " or "/template ", else the highlighted row of the slash palette.

#include "tui/app/app.hpp"

namespace tolvar::tui {

void tab_complete(App& app);

}  // namespace tolvar::tui

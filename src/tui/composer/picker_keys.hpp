#pragma once

// The first-run picker's keys: moving through the language or base rows,
// choosing one, and the warnings before a base that cannot work yet.

#include "tui/app/app.hpp"
#include "tui/input/events.hpp"

namespace tolvar::tui {

Action handle_picker_key(App& app, const input::KeyPress& key);

// The greeting, once per program run.
void show_greeting(App& app);

}  // namespace tolvar::tui

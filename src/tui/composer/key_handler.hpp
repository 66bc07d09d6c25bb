#pragma once

// The composer's keys: typing and deleting, submitting a line (a run, a gate
// answer or a chat line), and the Esc, Ctrl+C and Ctrl+D rules for
// cancelling work and quitting. The loop carries out the returned action.

#include "tui/app/app.hpp"
#include "tui/input/events.hpp"

namespace tolvar::tui {

// True while a run or a turn is under way.
bool is_busy(const App& app);

Action handle_key(App& app, input::KeyPress key, Instant now);

}  // namespace tolvar::tui

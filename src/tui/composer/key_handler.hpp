#pragma once

// Every key the terminal UI receives goes through `handle_key`, which picks
// the key map from the screen's state (the first-run picker, the transcript
// search, the history search, the help overlay, the gate-choice menu, the
// composer) and returns what the loop is to do next.

#include "tui/app/app.hpp"
#include "tui/input/events.hpp"

namespace tolvar::tui {

Action handle_key(App& app, input::KeyPress key, Instant now);

}  // namespace tolvar::tui

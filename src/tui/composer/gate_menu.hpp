#pragma once

// Answers to the gate-choice menu shown while a run waits at a gate, and
// Shift+Tab's cycle through the trust modes.

#include <cstddef>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Option `index` of the open menu: echoed as the user's line, the menu
// closed; confirm approves the gate, cancel stops the run, revise and add
// more wait at the gate for the user's text. Nothing happens without a menu,
// with an index out of range or when no gate is pending.
Action choose_gate_option(App& app, std::size_t index);

// plan → guarded → auto → plan, announced in the transcript.
void cycle_trust_mode(App& app);

}  // namespace tolvar::tui

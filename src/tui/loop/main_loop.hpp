#pragma once

// The one thread that owns the terminal UI while it runs: it reads the
// terminal's input, applies the events background work sends, closes turns,
// starts and cancels the background tasks, and decides when to draw. Only
// this thread touches the App, the terminal and the transcript.

#include "tui/app/app.hpp"
#include "tui/loop/loop_wait.hpp"
#include "tui/session/terminal_session.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui {

// Runs until the App's `quit` is set (a key, a hang-up or termination), then
// stops the followed work within a bounded time. Throws the error of a draw
// that failed (the terminal is gone).
void run_tui_loop(const LaunchOptions& options, TerminalSession& session, toolkit::Terminal& terminal, App& app,
                  CloseSignals& close_signals);

}  // namespace tolvar::tui

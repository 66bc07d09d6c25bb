#pragma once

// The one thread that owns the terminal UI while it runs: it reads the
// terminal's input, applies the events background work sends, closes turns,
// starts and cancels the background tasks, and decides when to draw. Only
// this thread touches the App, the terminal and the transcript.

#include <chrono>
#include <functional>

#include "tui/app/app.hpp"
#include "tui/loop/input_source.hpp"
#include "tui/loop/loop_starters.hpp"
#include "tui/loop/loop_wait.hpp"
#include "tui/services/env_reader.hpp"
#include "tui/session/terminal_session.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui {

// What the loop works with. The defaults are the real ones; the terminal,
// its control writes, the input and the close source have none.
struct LoopParts {
  InputSourceFactory input = {};
  TerminalControl& control;
  toolkit::Terminal& terminal;
  CloseSource& close;
  EnvReader env = process_env();
  LoopStarters starters = real_starters();
  // How long a cancel or the exit waits for a task before letting it go.
  std::chrono::steady_clock::duration drain_limit = std::chrono::seconds(2);
  // Runs at the start of every cycle, before the redraw check (may be empty).
  std::function<void(App&)> on_cycle = {};
};

// How the loop ended, for the caller that ends the process.
struct LoopEnding {
  bool run_stopped = false;  // a run or build was still working and was stopped
  // A background task did not end within the bound even with its children
  // killed: the process must leave without running static destructors.
  bool tasks_left_running = false;
};

// Runs until the App's `quit` is set (a key, a hang-up or termination), then
// stops every background task (followed or not) within a bounded time:
// asked to stop, then with the program's child groups killed. Throws the
// error of a draw that failed (the terminal is gone), after the same stop.
LoopEnding run_tui_loop(const LaunchOptions& options, App& app, LoopParts parts);

// The loop on the session's terminal, with the real input, environment and
// background work, its runs on the road with `base` (the command layer's
// base services). `ending` is filled whether the loop returns or throws.
void run_tui_loop(const LaunchOptions& options, TerminalSession& session, toolkit::Terminal& terminal, App& app,
                  CloseSignals& close_signals, agent::road::BaseServices base, LoopEnding& ending);

}  // namespace tolvar::tui

#pragma once

// Bringing the UI back to an idle, consistent state when a run or a chat
// turn stops early, and clearing what a finished run left before a new one
// starts. Stopping the work itself is the loop's job; these only touch the
// App and the saved task list.

#include "tui/app/app.hpp"

namespace tolvar::tui {

// A pipeline run was started in this UI and has neither finished nor been aborted.
bool is_pipeline_active(const App& app);

// A run block's worker ended; every event it sent has been applied. A block
// that left the run at a gate, delivered or aborted has said where the run
// stands. Any other (a redone phase, a block with no ending record) leaves
// nothing running: its phases are done, its timers stop, a run that had an
// ending before stands ended again, and one that had none is no longer live.
// A phase left marked running is done, or pending again after an abort.
void settle_run_block(App& app);

// True while a run or a turn is under way.
bool is_busy(const App& app);

// After a cancellation: the streamed reply marked incomplete, the run state
// reset, nothing in flight or queued, the newest running task stopped, and
// the "[cancelled]" line.
void cancel_run(App& app, Instant now);

// Marks a base reply that was cut off while streaming as incomplete.
void interrupt_chat_reply(App& app);

// Every phase pending, no gate, no chooser, nothing queued, the block's
// live state cleared.
void reset_run_state(App& app, Instant now);

}  // namespace tolvar::tui

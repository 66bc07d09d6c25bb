#pragma once

// Moving through the composer's wrapped rows, bringing back a queued or a
// sent line for editing, folding long transcript entries and scrolling the
// transcript.

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Moves the cursor one wrapped row up or down, keeping its column; false
// when it is already on the first (last) row or the composer was never laid out.
bool cursor_row_up(App& app);
bool cursor_row_down(App& app);

// The newest queued submission back into the (empty) composer.
bool recall_queued_message(App& app);

bool has_foldable_entry(const App& app);
void toggle_latest_fold(App& app);

// The double-Esc edit-and-resend: the last user line back into the
// composer, the transcript and the conversation cut before it.
bool has_rewind_target(const App& app);
void rewind_to_last_user_message(App& app);

// Transcript scrolling by rows, clamped to 0..scroll_max; positive is up.
void scroll_transcript(App& app, long rows);

}  // namespace tolvar::tui

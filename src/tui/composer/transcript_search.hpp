#pragma once

// Ctrl+F: a case-insensitive search over the rendered transcript rows, and
// the moves between its matches that keep the current one mid-screen.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

void open_transcript_search(App& app);

// Recomputes the matches of the open search over `row_texts`: matches do
// not overlap; a character matches its Unicode lower-case form.
void refresh_search_matches(App& app);

// To the next (+1) or previous (-1) match, wrapping.
void step_search_match(App& app, int direction);

// Scrolls the transcript so the current match's row sits mid-screen.
void centre_current_match(App& app);

}  // namespace tolvar::tui

#pragma once

// The keys of the views that take the keyboard from the composer while
// they are open: a text page, the help overlay, the transcript search and
// the history search.

#include "tui/app/app.hpp"
#include "tui/input/events.hpp"

namespace tolvar::tui {

Action handle_page_key(App& app, const input::KeyPress& key);
Action handle_help_key(App& app, const input::KeyPress& key);
Action handle_transcript_search_key(App& app, const input::KeyPress& key);
Action handle_history_search_key(App& app, const input::KeyPress& key);

}  // namespace tolvar::tui

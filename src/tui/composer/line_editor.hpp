#pragma once

// The composer's editing primitives: cursor motion by user-perceived
// character, inserting and deleting with the 8192-character cap, chips
// edited as a whole, the grouping of quick edits into one undo snapshot,
// and the reset of the completion popups after an edit.

#include <cstddef>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

inline constexpr std::size_t kComposerMaxChars = 8192;

// The most snapshots the undo stack, and the redo stack, keeps.
inline constexpr std::size_t kUndoDepth = 50;

// Empties the composer, its chips and the history browsing; the undo
// stacks and the palette highlight stay.
void clear_input(App& app);

// A negative step moves one grapheme cluster left, a positive one right.
void move_cursor(App& app, int step);

// Before an edit: empties the redo stack and saves the composer unless the
// previous edit came less than 250 ms ago.
void push_undo_snapshot(App& app, Instant now);

// After an edit: the popups open again with their first rows highlighted.
void reset_typeahead_after_edit(App& app);

// Inserts `text` at the cursor without its control characters (tab and
// line feed stay), up to the cap. Ends history browsing.
void insert_str_at_cursor(App& app, std::string_view text, Instant now);

// One typed character; dropped when the composer is full.
void insert_at_cursor(App& app, char32_t ch, Instant now);

// Removes the grapheme cluster (or the whole chip) before the cursor.
void backspace(App& app, Instant now);

// Removes the grapheme cluster (or the whole chip) after the cursor.
void forward_delete(App& app, Instant now);

// Removes bytes [start, end) of the composer; the cursor is the caller's.
void delete_byte_range(App& app, std::size_t start, std::size_t end);

}  // namespace tolvar::tui

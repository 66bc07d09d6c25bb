#pragma once

// Word-wise and line-wise deletion into the kill ring, yank and yank-pop,
// and undo and redo of composer edits.

#include <string>

#include "tui/app/app.hpp"

namespace tolvar::tui {

inline constexpr std::size_t kKillRingSize = 10;

// Byte offset of the start of the word before the cursor (Unicode white
// space separates words).
std::size_t word_left_index(const App& app);
void move_word_right(App& app);

void delete_word_back(App& app, Instant now);   // Ctrl+W, Alt+Backspace
void kill_to_line_end(App& app, Instant now);   // Ctrl+K
void kill_to_line_start(App& app, Instant now); // Ctrl+U

// A new ring entry, or merged into the newest one when the previous key
// killed in the same direction.
void kill_ring_push(App& app, std::string text, KillDirection direction);

void yank(App& app, Instant now);      // Ctrl+Y
void yank_pop(App& app, Instant now);  // Alt+Y: the yanked text becomes the next older entry

void undo(App& app);  // Ctrl+Z
void redo(App& app);  // Alt+Z

// Ends a kill chain and forgets the yank span: every key but the kill and yank keys does this.
void break_kill_chain(App& app);

}  // namespace tolvar::tui

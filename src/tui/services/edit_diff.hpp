#pragma once

// The diff card of one edit the base made (path, old text, new text): the
// changed lines with three lines of context, grouped into hunks, with old and
// new line numbers, and the changed words of each edited line pair marked.
// Showing the card (or a plain tool line when nothing changed, or nothing when
// it repeats the newest entry, compared with FileDiff's ==) is the
// transcript's job.

#include <string_view>

#include "tui/chat_session.hpp"

namespace tolvar::tui {

inline constexpr std::size_t kDiffContextLines = 3;
inline constexpr std::size_t kFoldedCardLines = 25;  // a card this long starts folded
inline constexpr float kMaxMarkedShare = 0.4F;       // more of a line changed: no word marks

// Context and added lines carry their number in the new text, removed lines
// theirs in the old text. No hunks when the texts are equal line for line.
FileDiff edit_diff(std::string_view path, std::string_view old_text, std::string_view new_text);

}  // namespace tolvar::tui

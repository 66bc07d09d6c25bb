#pragma once

// The diff card shown for a file edit of the base: changed lines with three
// lines of context, grouped into hunks, numbered, with the changed words of
// edited line pairs marked.

#include <string_view>
#include <vector>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Pushes the card for an edit of `path` from `old_text` to `new_text`;
// nothing when the newest entry is the same card; a plain "Edit"/"Write"
// tool line when no line changed.
void push_edit_diff(App& app, std::string_view path, std::string_view old_text, std::string_view new_text);

// Element-wise equality of two hunk lists (tags, numbers, texts and marks).
bool hunks_equal(const std::vector<DiffHunk>& a, const std::vector<DiffHunk>& b);

// The card for an edit, without pushing it (no hunks when nothing changed).
FileDiff compute_file_diff(std::string_view path, std::string_view old_text, std::string_view new_text);

}  // namespace tolvar::tui

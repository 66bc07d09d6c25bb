#pragma once

// Copying what the mouse selected in the transcript: the selected text taken
// from the rows as last drawn (soft-wrapped rows rejoined), the "Copied"
// notice, the one-time hint about the terminal's own selection, and the
// bytes that hand the text to the terminal's clipboard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/app/app.hpp"
#include "tui/app/row_selection.hpp"
#include "tui/commands/row_hit_test.hpp"

namespace tolvar::tui {

using TextSelection = RowSelection;

// Up to `count` characters of `text` from character index `first`.
std::string substring_chars(std::string_view text, std::uint64_t first, std::uint64_t count);

// The selected text: the end is exclusive, a row that continues the one above
// (a missing flag counts as false) joins it without a line feed. None when
// nothing is selected.
std::optional<std::string> selected_transcript_text(const std::vector<std::string>& rows,
                                                    const std::vector<bool>& continues,
                                                    const std::optional<TextSelection>& selection);

// The release of a transcript selection: the text, after the "Copied"
// notice; none (and no notice) when nothing is selected.
std::optional<std::string> copy_transcript_selection(App& app, const std::vector<std::string>& rows,
                                                     const std::vector<bool>& continues,
                                                     const std::optional<TextSelection>& selection);

// Shows the hint about the terminal's own selection once per run, never
// while a transcript selection exists.
void maybe_show_native_copy_hint(App& app, bool transcript_selection_exists);

// The bytes that ask the terminal to put `text` on the clipboard (OSC 52,
// wrapped for tmux when `in_tmux`).
std::string clipboard_bytes(std::string_view text, bool in_tmux);

}  // namespace tolvar::tui

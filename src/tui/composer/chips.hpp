#pragma once

// Chips: short placeholders in the composer for an attached image file
// ("[Image 1]") or a large paste ("[pasted 40 lines]") whose content the App
// keeps beside the text. Pastes create them, edits keep them in step with
// the text, and submission expands them back into their content.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/lang.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// Byte range [start, end) of one whole chip in the composer text.
struct ChipSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ChipSpan&) const = default;
};

// A paste longer than this many lines or characters becomes a chip.
inline constexpr std::size_t kPasteChipLines = 12;
inline constexpr std::size_t kPasteChipChars = 1200;

std::string image_chip(i18n::Lang lang, std::size_t number);
std::string paste_chip(i18n::Lang lang, std::string_view pasted);

// The chips present in the text: image chips by number, then paste chips
// in paste order.
std::vector<ChipSpan> chip_spans(const App& app);

// Forgets the pastes whose chips the byte range [start, end) touches, before
// the range is deleted: paste chips of equal text are told apart only by
// their order, so a deleted chip must take its own paste with it.
void forget_pastes_in(App& app, std::size_t start, std::size_t end);

// Drops the attachments and pastes whose chips are gone or broken and
// renumbers the remaining image chips 1, 2, … in text order.
void reconcile_attachments(App& app);

// `line` with every chip replaced by its content ("@" and the path for an
// image).
std::string expand_chips(const App& app, std::string_view line);

// One pasted line that may name a file: trimmed, a "file://" prefix and one
// pair of surrounding quotes removed.
std::string unquote_unescape(std::string_view line);

// A pasted text with CR LF and lone CR as LF and terminal escape sequences removed.
std::string normalise_paste(std::string_view text);

// The composer's entry for one paste from the terminal: image paths become
// image chips, a large text a paste chip, anything else is typed.
void handle_paste(App& app, std::string_view text, Instant now);

}  // namespace tolvar::tui

#pragma once

// The mouse on the chat screen: the wheel scrolls the transcript or the open
// page; a left drag selects text in the transcript or in the input box, and
// its release copies the selection; a Ctrl+click opens the link under it.
// Selections work on the rows as last drawn, which the renderer publishes.

#include <cstdint>
#include <optional>
#include <string>

#include "tui/app/app.hpp"
#include "tui/commands/link_open.hpp"
#include "tui/input/events.hpp"

namespace tolvar::tui {

// The transcript position under a screen cell, if any.
std::optional<ContentPos> screen_to_content(const App& app, std::uint16_t column, std::uint16_t row);

// A left press: starts a transcript selection when it lands on a row.
bool begin_transcript_selection(App& app, std::uint16_t column, std::uint16_t row);
// A left drag: moves the selection's loose end; above or below the area the
// transcript scrolls a row that way first.
void extend_transcript_selection(App& app, std::uint16_t column, std::uint16_t row);
// Three lines of the open page, or three transcript rows, up or down.
void scroll_by_wheel(App& app, bool up);

// The input-box position under a screen cell, if any.
std::optional<ContentPos> input_screen_to_content(const App& app, std::uint16_t column, std::uint16_t row);
bool begin_input_selection(App& app, std::uint16_t column, std::uint16_t row);
void extend_input_selection(App& app, std::uint16_t column, std::uint16_t row);
// The release of an input-box selection: its text after the "Copied"
// notice; line breaks of the text stay, soft wraps do not.
std::optional<std::string> copy_input_selection(App& app);

// One mouse event, routed as the chat screen handles them; the text a
// release copied, for the loop to put on the clipboard.
std::optional<std::string> handle_mouse(App& app, const input::MousePress& event, const LinkOpener& opener);

}  // namespace tolvar::tui

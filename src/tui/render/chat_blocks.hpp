#pragma once

// The rows of the chat area that are not transcript entries: the brand
// header at the top of the list and, while a turn is in flight, the activity
// line at its bottom.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/lang.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

using Instant = std::chrono::steady_clock::time_point;

// The header's five logical lines: blank, the logo with name and version,
// the logo with the tagline, the logo's bottom, blank.
std::vector<Spans> brand_header(Theme theme, i18n::Lang locale);

// What the activity line shows.
struct Activity {
  Theme theme{};
  i18n::Lang locale = i18n::Lang::En;
  bool animations = true;
  std::uint8_t tick = 0;
  bool tool_running = false;
  std::optional<std::string> tool{};  // the running tool's name, when known
  std::optional<Instant> turn_started{};
  std::optional<Instant> esc_pressed{};
  std::uint64_t session_tokens = 0;
};

// "thinking…", or the verb of the running tool, with a spinner, the seconds
// of the turn, the tokens and the Esc hint.
Spans activity_line(const Activity& activity, Instant now);

// The text an activity shows for the tool: its verb, or "using" and its name.
std::string activity_text(const Activity& activity);

// "esc again to interrupt" within 3 seconds of an Esc press (or when the
// press lies ahead of `now`), else "esc to cancel".
std::string_view esc_hint(i18n::Lang locale, std::optional<Instant> esc_pressed, Instant now);

}  // namespace tolvar::tui::render

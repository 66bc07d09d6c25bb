#pragma once

// What the rows that show live work share: the spinner's frames and how long
// a first Esc stays armed (a second one within it cancels).

#include <chrono>
#include <string_view>

namespace tolvar::tui::render {

inline constexpr std::string_view kSpinner[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
inline constexpr auto kEscWindow = std::chrono::seconds(3);

}  // namespace tolvar::tui::render

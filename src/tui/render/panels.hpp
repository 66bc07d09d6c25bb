#pragma once

// The live panel between the chat area and the input box: the gate card
// while a confirm gate waits and the composer is empty, otherwise the plan,
// the team roster and the team's review verdicts. Rebuilt on every frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/lang.hpp"
#include "tui/app/app.hpp"
#include "tui/render/palette.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render {

enum class SeatStatus : std::uint8_t { Idle = 0, Working = 1, Reviewing = 2, Blocked = 3, Done = 4 };
enum class SeatVerdict : std::uint8_t { Blocks = 0, Accepts = 1, None = 2 };

// One seat the plan summons, with its live status and review verdict.
struct RosterEntry {
  std::string seat;  // as the plan wrote it
  SeatStatus status = SeatStatus::Idle;
  SeatVerdict verdict = SeatVerdict::None;
  std::uint64_t must_fix = 0;  // findings of the seat's review
  bool operator==(const RosterEntry&) const = default;
};

// The panel's lines; empty when there is nothing to show.
std::vector<toolkit::Line> plan_panel_lines(const App& app, const Theme& theme);

// The seats of the plan in order of first appearance, each with the status
// its steps add up to and the verdict of its review.
std::vector<RosterEntry> team_roster(const App& app);

// The seat's label in `lang` when it names a known seat (aliases included),
// else the text itself.
std::string seat_label(i18n::Lang lang, std::string_view seat);

}  // namespace tolvar::tui::render

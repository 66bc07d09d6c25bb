#pragma once

// The status row under the input box: the product, the base, the trust mode
// and the model, the run and queue chips, the token, cost and context
// gauges, a key hint that fits the moment, and the activity status at the
// right end. While a gate waits on an empty input it names the gate instead.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tui/app/app.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

// One part of the row in its colour.
struct StatusPart {
  std::string text;
  toolkit::Color color;
  bool operator==(const StatusPart&) const = default;
};

// "model <id>" with the trimmed id cut to 36 columns; none without a model.
std::optional<std::string> model_meta(const App& app);

// The row's parts from left to right, separators included, for a row
// `width` columns wide (the gauges need 60).
std::vector<StatusPart> status_parts(App& app, std::uint16_t width);

// The activity status at the right end; none while a turn is in flight.
std::optional<StatusPart> status_text(const App& app, Instant now);

// Draws `parts` one space apart from the left of `row` and `status`
// right-aligned after them, cut to the room left; a status with less than
// two columns of room is left out.
void meta_row(toolkit::Frame& frame, toolkit::Rect row, const std::vector<StatusPart>& parts,
              const std::optional<StatusPart>& status);

}  // namespace tolvar::tui::render

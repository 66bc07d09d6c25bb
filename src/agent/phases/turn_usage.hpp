#pragma once

// The token accounting of one director or team turn: the usage the base
// reported goes to the run's followers, and the turn's total (or the
// estimate, when the base reported none) to the usage log.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "agent/events/event_sink.hpp"

namespace tolvar::agent::phases {

// Accounts for one director or team turn (logged under `frontend`).
void record_turn_usage(std::string_view backend, const events::EventSink& sink,
                       const std::optional<std::pair<std::uint32_t, std::uint32_t>>& usage, std::uint64_t estimate);

}  // namespace tolvar::agent::phases

#pragma once

// The run status line and the run bookkeeping around it: the "[thinking]"
// entry, the completion bell, the task register and seat names of plan steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Rebuilds `status_line`: the base, the phase strip, the running phase with
// its time, the gate, the outcome, the design system and the run time.
void pipeline_status_line(App& app, Instant now);

// Opens the "[thinking]" entry unless one is open.
void begin_thinking_line(App& app, Instant now);

// Asks the loop for the bell when at least five whole seconds have passed
// since `since` (and the bell is on). Short runs stay silent.
void maybe_ring_bell(App& app, std::optional<Instant> since, Instant now);

// Labels the newest running task with the first line of `text` when it has
// no label yet, or starts a new task for it; the register is then saved.
void track_task(App& app, std::string_view text, std::uint64_t now_unix, Instant now);

// The canonical seat name in the parentheses that end a plan step's title
// ("Build the API (be)" -> "backend-engineer"); empty when there is none.
std::string seat_from_title(std::string_view title);

// Whole seconds since `since` as "42s" or "m:ss" (minutes never fold into
// hours); 0 when `since` lies ahead of `now`.
std::string elapsed_text(Instant since, Instant now);

}  // namespace tolvar::tui

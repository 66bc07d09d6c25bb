#pragma once

// How much of a base's long output (tool output, build logs) reaches the user.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::host {

// The process-wide display switch, initialised once from
// TOLVAR_SHOW_PROCESS_LOGS ("1", "on", "yes", "true" after trimming and ASCII
// lower-casing); afterwards the user's setting turns it on and `/logs` flips
// it either way.
bool process_logs_enabled();
void enable_process_logs();
void set_process_logs(bool on);

// At most `max` characters of `text`: its head, or when `verbose` its tail
// starting on a whole line behind a "[... log tail ...]" marker line.
std::string truncate_preview(std::string_view text, std::size_t max, bool verbose);

}  // namespace tolvar::host

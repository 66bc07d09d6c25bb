#pragma once

// The lines of the governance floor that the user reads: that bases run
// without the kernel floor and why, and each thing the governance watch put
// back. Log lines are for whoever maintains the program and land in a file
// the user never looks at, so these go to the user's channel as well: the
// one the program's start chose (a command's standard error), and always to
// the log.

#include <functional>
#include <string_view>

namespace tolvar::host {

using FloorNoticeSink = std::function<void(std::string_view line)>;

// Where the floor's lines go from now on, for the whole process; an empty
// sink sends them to the log only. Set once at start-up, before any base
// starts.
void set_floor_notice_sink(FloorNoticeSink sink);

// Tells the user one line, and logs it at warn under the floor's target.
// Never throws; safe from any thread.
void tell_floor_notice(std::string_view line);

}  // namespace tolvar::host

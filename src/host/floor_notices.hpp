#pragma once

// The lines of the governance floor that the user reads: that bases run
// without the kernel floor and why, and each thing the governance watch put
// back. Log lines are for whoever maintains the program and land in a file
// the user never looks at, so these go to the user's channel as well: the
// one the program's start chose (a command's standard error), and always to
// the log.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::host {

using FloorNoticeSink = std::function<void(std::string_view line)>;

// Where the floor's lines go from now on, for the whole process; an empty
// sink sends them to the log only. Set once at start-up, before any base
// starts.
// Lines kept back by `keep_floor_notices_for_later` reach the new sink first.
void set_floor_notice_sink(FloorNoticeSink sink);

// From now until the next sink is set, lines are kept (and logged) instead of
// told: for a full-screen UI that winds down (its sessions' last lines, what
// an import brought in or kept aside, come then) and prints them once the
// screen is restored.
void keep_floor_notices_for_later();

// For a full-screen UI that tells the lines in its own transcript: a copy of
// each is kept as well, for the restored screen to print. The screen is gone
// once the UI ends, and what an import kept aside or the watch put back must
// still stand on the terminal.
void keep_copies_of_floor_notices();

// Tells the user one line, and logs it at warn under the floor's target.
// Never throws; safe from any thread.
void tell_floor_notice(std::string_view line);

}  // namespace tolvar::host

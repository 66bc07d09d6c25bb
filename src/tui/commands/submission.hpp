#pragma once

// A submitted line that is neither a slash nor a bang command: a gate answer,
// a clarify answer, a line queued behind running work, or a chat line.

#include <string>

#include "tui/app/app.hpp"

namespace tolvar::tui {

Action submit_line(App& app, std::string line, Instant now);

}  // namespace tolvar::tui

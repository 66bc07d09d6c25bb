#pragma once

// One stream-json line written by Claude Code becomes zero or more session
// events. Stateless: every line is judged alone.

#include <string_view>
#include <vector>

#include "host/session/session.hpp"

namespace tolvar::host::session::claude {

std::vector<SessionEvent> parse_stream_line(std::string_view line);

}  // namespace tolvar::host::session::claude

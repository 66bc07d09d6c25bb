#pragma once

// One stream-json line written by Claude Code becomes zero or more session
// events. Stateless: every line is judged alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/session.hpp"

namespace tolvar::host::session::claude {

std::vector<SessionEvent> parse_stream_line(std::string_view line);

// The line `claude --version` prints ("2.1.358 (Claude Code)"), from the
// "claude_code_version" of a `system`/`init` line; none for any other line.
std::optional<std::string> reported_version_line(std::string_view line);

}  // namespace tolvar::host::session::claude

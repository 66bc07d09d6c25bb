#pragma once

// Lines that start with "/": the slash-command table, its matching and the
// dispatch to each command's handler.

#include <optional>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// None when the line does not start with "/"; otherwise the line is echoed
// and handled, and the action says what the loop is to start.
std::optional<Action> try_slash_command(App& app, std::string_view line, Instant now);

}  // namespace tolvar::tui

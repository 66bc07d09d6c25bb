#pragma once

// Slash commands that open an inspect page over the chat: verify, diff,
// runs, history, doctor, status, lessons, team, config, export, charter,
// changelog, knowledge, version and the design summary.

#include <optional>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// The action for the command `name`, or nothing when it is not one of these.
std::optional<Action> dispatch_page_command(App& app, std::string_view name, std::string_view args, Instant now);

}  // namespace tolvar::tui

#pragma once

// Lines that start with "!": a shell command run in the project.

#include <optional>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// None when the line is not a bang command.
std::optional<Action> run_bang_command(App& app, std::string_view line);

}  // namespace tolvar::tui

#pragma once

// Running a resolved slash command: the small commands are carried out here,
// the others call their handlers, and a base id switches the base. Changes
// only the App; the returned action says what the loop is to start.

#include <optional>
#include <string>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// `name` is a table row's name; `args` the trimmed argument text.
Action dispatch_slash_command(App& app, std::string_view name, std::string_view args, Instant now);

// Makes `base` the active base (none: offline), refused while work runs.
Action slash_backend(App& app, const std::optional<std::string>& base, Instant now);

// The wire name of an open gate ("clarify", "docs_confirm", "preview_confirm").
std::string_view gate_wire_name(UiGate gate);

}  // namespace tolvar::tui

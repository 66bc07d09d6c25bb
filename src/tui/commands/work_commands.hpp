#pragma once

// Slash commands that start, steer or rewind work and change how the
// session runs: the run family, plan steering, redo and tasks, checkpoints,
// saved chats and compaction, trust, sandbox and language, preview and
// deploy, usage and display toggles, design system and seed template.

#include <optional>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// The action for the command `name`, or nothing when it is not one of these.
std::optional<Action> dispatch_work_command(App& app, std::string_view name, std::string_view args, Instant now);

}  // namespace tolvar::tui

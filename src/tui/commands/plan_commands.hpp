#pragma once

// `/plan`: the live plan and the team's verdicts as one message, the panel
// fold, and steering the running build. A steering request never edits the
// plan: it becomes an English note queued for the running task, which folds
// it into its next directive.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// `/plan [show|list|status|fold|toggle|collapse|skip|veto|up|down <id>|add <text>]`.
Action slash_plan(App& app, std::string_view args);

// The plan listing: steps with their marks, then the team's verdicts.
void show_plan(App& app);

}  // namespace tolvar::tui

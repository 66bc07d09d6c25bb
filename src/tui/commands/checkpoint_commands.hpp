#pragma once

// `/checkpoint` snapshots the workspace into the shadow checkpoint
// repository; `/rewind` lists those snapshots or rolls the workspace back to
// one, after archiving the current state so the rewind can itself be undone.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// `/checkpoint [label]`.
Action slash_checkpoint(App& app, std::string_view args);

// `/rewind [id]`.
Action slash_rewind(App& app, std::string_view args);

}  // namespace tolvar::tui

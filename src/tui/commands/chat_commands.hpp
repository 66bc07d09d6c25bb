#pragma once

// Commands on the conversation itself: `/sessions` lists the saved chats,
// `/resume <id>` reopens one, `/compact` asks for the older part of the chat
// to be folded into a summary.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

Action slash_sessions(App& app);

Action slash_resume(App& app, std::string_view id);

// `Action::Compact` when a compaction is to start.
Action slash_compact(App& app);

}  // namespace tolvar::tui

#pragma once

// Reopening a saved chat: the conversation sent to the base, the base
// session to resume and the transcript as it was shown, followed by a
// divider. Used by `/resume` and once at start-up.

#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Loads `.tolvar/chat/<id>.json` into the App. False, with the App
// untouched, when the id is not one plain name or the file is missing,
// unreadable, invalid or holds no message.
bool restore_chat_session(App& app, std::string_view id);

// At start-up: reopens the newest saved chat of the project and says how
// many messages came back. Nothing when there is none or it cannot be read.
void restore_latest_chat(App& app);

}  // namespace tolvar::tui

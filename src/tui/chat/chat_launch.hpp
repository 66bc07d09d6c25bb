#pragma once

// What the UI loop hands a chat turn and a preload, read from the App at
// the moment the line is submitted (or the session is to be warmed).

#include <string>

#include "tui/app/app.hpp"
#include "tui/chat/chat_turn.hpp"
#include "tui/chat/preload.hpp"

namespace tolvar::tui::chat {

// The turn request for `line`: the chosen base, the chat's history and
// stored base session, the trust tier in force. `interactive`: standard
// input and output are terminals.
ChatTurnRequest chat_turn_request(App& app, std::string line, bool interactive);

// The preload for the App's base, trust tier and stored base session.
PreloadRequest chat_preload_request(App& app);

}  // namespace tolvar::tui::chat

#pragma once

// The conversation of the current chat as the App keeps it and saves it
// after every recorded message.

#include <string>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

inline constexpr std::size_t kChatHistoryKept = 64;

// Appends to the prompt history (the newest 64 kept, unless a compaction is
// in flight) and to the full log.
void record_chat_message(App& app, std::string_view role, std::string content);

// Writes the conversation to `.tolvar/chat/<chat_id>.json` when it holds a
// message, with the transcript but its unsaved entries; every failure is
// silent and leaves the previous file.
void save_current_chat(const App& app);

// Marks the newest `count` transcript entries as shown in this session only.
void mark_newest_unsaved(App& app, std::size_t count);

// A fresh conversation id in the 8-4-4-4-12 hexadecimal form.
std::string new_chat_id();

}  // namespace tolvar::tui

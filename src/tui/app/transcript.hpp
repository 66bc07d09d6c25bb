#pragma once

// The operations on the App's transcript: pushing entries under the
// thousand-entry cap, settling a run block's live state, closing the open
// "[thinking]" entry, and the plain-text views of entries and of the whole
// conversation.

#include <string>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Appends `entry` and drops the oldest entries beyond the cap. Every writer
// of the transcript appends through here.
void push_entry(App& app, ChatMessage entry);
void push_message(App& app, ChatRole role, std::string text);

// Ends the live state of a run block: the plan, review and handoff state is
// emptied and every tool call still queued or running is shown as aborted.
void clear_block_state(App& app);

// Reports the block's team review (when there was one), then clears the
// block state.
void settle_team_review(App& app);

// Closes the open "[thinking]" entry with a headline carrying the time it
// took, folding the reasoning under it. A stale position changes nothing.
void finish_thinking_entry(App& app, Instant now);

// Makes the renderer lay the streamed message out again from its start at
// its next frame.
void invalidate_layout_cache(App& app);

// One entry as plain text: a tool call or a diff as one line with a
// bracketed badge, a text entry as its text.
std::string tool_badge(const ChatMessage& entry);

// The whole conversation with role prefixes, entries one empty line apart;
// empty when nothing but white space would be printed. Control characters
// but line feed and tab are dropped (`printable_lines`), so it is safe to
// write to a terminal.
std::string transcript_plain_text(const std::deque<ChatMessage>& transcript);

// Writes the plain-text conversation to standard output when there is one,
// after one line feed, so it stays in the scroll-back once the alternate
// screen is gone. Output errors are ignored.
void print_transcript(const std::deque<ChatMessage>& transcript);

}  // namespace tolvar::tui

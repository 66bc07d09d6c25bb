#pragma once

// One transcript entry as logical lines for the row wrapper: the gutter of
// its speaker, Markdown replies, tool calls with their folded or capped
// output, reasoning blocks, diff cards and the gate block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/lang.hpp"
#include "tui/app/chat_message.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"
#include "tui/render/stream_render_cache.hpp"

namespace tolvar::tui::render {

// Lines of a tool result or reply shown at most, unless everything is expanded.
inline constexpr std::size_t kHardCapLines = 120;
// Lines from which a reply or tool result can fold.
inline constexpr std::size_t kFoldMinLines = 21;

// What of the UI's state an entry's look depends on.
struct EntryContext {
  Theme theme;
  i18n::Lang locale = i18n::Lang::En;     // the App's language
  i18n::Lang ui_lang = i18n::Lang::En;    // the process-wide language (gate block)
  bool expand_all = false;                // Ctrl+O: every fold open, every cap lifted
  bool streaming = false;                 // the base streams into the last entry
  bool animations_enabled = true;
  std::uint8_t spinner_tick = 0;
  std::size_t transcript_len = 0;
  std::size_t wrap_width = 1;             // the transcript's width (diff tints reach it)
  std::size_t render_width = 0;           // Markdown tables' room
  StreamRenderCache* stream_cache = nullptr;  // the streamed reply's cache, when there is one
};

std::vector<IndentedLine> render_entry(const ChatMessage& entry, std::size_t index, const EntryContext& context);

// Appends the lines of a reply with its speaker's gutter: the bullet on the
// reply's first line when `starts_reply`, the bar on every other.
void append_reply_lines(std::vector<IndentedLine>& out, std::span<const Spans> lines, bool starts_reply, ChatRole role,
                        Theme theme);

// Whether the entry has something to fold (Ctrl+R toggles the newest one).
bool is_foldable(const ChatMessage& entry);

// A "[thinking]" notice with reasoning lines under its header.
bool is_thinking_block(ChatRole role, std::string_view text);

// The last entry while the base streams a reply into it, unless it is folded.
bool is_live_tail(const ChatMessage& entry, std::size_t index, const EntryContext& context);

// A text of more than 20 lines cut to its first three and a fold notice.
std::string fold_text(std::string_view text, i18n::Lang lang);

std::vector<Spans> render_gate_block(std::string_view prompt, toolkit::Color color, i18n::Lang lang, Theme theme);

}  // namespace tolvar::tui::render

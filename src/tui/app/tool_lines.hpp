#pragma once

// The transcript lines of the base's tool calls: one entry per call, quick
// read-only lookups in a row merged into one counted entry, and the result
// settling the newest entry. With the small recognisers the event handler
// applies to the same stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/lang.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// A started tool call: a new entry, or one more lookup in the open batch.
void push_tool_start(App& app, std::string_view name, std::string_view arg);

// Settles the newest tool entry with the result; a result with no entry to
// settle becomes a short badge line (none right after a diff card).
void apply_tool_result(App& app, bool ok, std::string_view result);

// "{} matches" from the first number in a Grep or Glob result; none otherwise.
std::optional<std::string> match_count_summary(i18n::Lang lang, std::string_view tool, std::string_view result);

// "inspected {} files".
std::string batch_label(i18n::Lang lang, std::uint32_t count);

// An install or build command, for the stall indicator.
bool is_install_command(std::string_view command);

// A rate-limit or overload warning, shown as a status notice instead of a line.
bool is_rate_limit_text(std::string_view text);

// Whether streamed answer text may grow `newest` instead of starting an
// entry: a Host text under 4000 bytes, or under 24000 inside an open fence.
bool can_extend_streamed_text(const ChatMessage& newest);

// Appends a line feed and `line`.
void append_line(std::string& text, std::string_view line);

}  // namespace tolvar::tui

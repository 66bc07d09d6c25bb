#pragma once

// The constant table of slash commands, the parsing of a slash line, the
// resolution of its verb and the one suggestion offered for a verb that
// names nothing. The palette, the help overlay and the dispatcher all read
// the same table.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "i18n/lang.hpp"
#include <string>
#include <string_view>

namespace tolvar::tui {

// The help overlay lists the groups in this order.
enum class SlashGroup : std::uint8_t { Worker, Pipeline, Ship, Inspect, System, Session };

struct SlashCommand {
  std::optional<std::string_view> args_hint;
  std::string_view name;  // lower-case, without the slash
  std::span<const std::string_view> aliases;
  std::string_view help_key;
  SlashGroup group = SlashGroup::Session;
};

// All 61 rows in table order.
std::span<const SlashCommand> slash_commands();

// A row's argument hint as the interface language shows it: each word the
// user fills in (`<req>`, `[phase]`, …) in that language; literal values
// that are typed as they stand (`[--review]`, `[zh-CN|zh-TW|en]`) unchanged.
std::string shown_args_hint(std::string_view hint, i18n::Lang lang);

// The base ids a bare verb may name, in the order the palette lists them.
inline constexpr std::array<std::string_view, 3> kBackendIds{"claude-code", "codex", "opencode"};

struct SlashLine {
  std::string verb;  // ASCII letters lower-cased, everything else as typed
  std::string args;  // trimmed of Unicode white space
};

// `line` starts with "/". The verb runs up to the first Unicode white-space
// character; the arguments are what follows it.
SlashLine parse_slash_line(std::string_view line);

// The row whose name or one of whose aliases is `verb`; none otherwise.
const SlashCommand* find_slash_command(std::string_view verb);

// The suggestion for a verb that names nothing: the first table name that
// starts with it, else the first base id that does, else the nearest name or
// id at most two edits away (the earlier one on a tie). Aliases never count.
std::optional<std::string_view> suggest_slash_command(std::string_view verb);

// Edit distance counted in Unicode characters.
std::size_t levenshtein(std::string_view a, std::string_view b);

}  // namespace tolvar::tui

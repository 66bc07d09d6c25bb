#pragma once

// The lenient JSON the bases accept in their configuration files: standard
// JSON, or JSON with `//` and `/* */` comments, or that with trailing commas
// before `}` and `]` as well.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvar::tui {

// The first of three readings that yields a value: the text as strict JSON;
// the text without comments; that without trailing commas. Nothing when none
// does, when the text is not UTF-8, or when it nests past 127 levels.
std::optional<nlohmann::json> parse_jsonc(std::string_view text);

// The text with comments outside strings removed: a line comment up to (not
// including) its line feed, a block comment up to its first `*/` keeping the
// line feeds inside it; an unclosed block comment runs to the end.
std::string strip_json_comments(std::string_view text);

// The text without each comma outside strings whose next character that is
// not Unicode white space is `}` or `]`.
std::string strip_trailing_commas(std::string_view text);

}  // namespace tolvar::tui

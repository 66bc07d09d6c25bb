#pragma once

// UTF-8 text helpers. Every cut lands on a character boundary; "characters"
// are Unicode scalar values.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::text {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes bytes as UTF-8, replacing each maximal ill-formed run with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view text) noexcept;

// The largest index <= `index` that starts a character (or is the end).
std::size_t floor_char_boundary(std::string_view text, std::size_t index) noexcept;

// The first `max_chars` characters of `text` (all of it when shorter).
std::string_view truncate_chars(std::string_view text, std::size_t max_chars) noexcept;

// The text itself when it has at most `max_chars` characters; otherwise its
// first max_chars-1 characters and "…" (U+2026), exactly `max_chars` in all
// ("…" alone for 0). The one rule for shortening text shown in prompts and reports.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes) noexcept;

// The longest suffix of at most `max_bytes` bytes that starts on a character boundary.
std::string_view tail_bytes(std::string_view text, std::size_t max_bytes) noexcept;

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim(std::string_view text) noexcept;
// The same at one end only.
std::string_view trim_start(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;

// Removes leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trim_ascii(std::string_view text) noexcept;

// The line of `text` that starts at `pos`, cut at "\n" with one "\r" right
// before it dropped, and `pos` moved past it; none once `pos` is at the end
// (a final "\n" starts no empty last line).
std::optional<std::string_view> next_line(std::string_view text, std::size_t& pos) noexcept;

// Every line of `text`, as `next_line` cuts them.
std::vector<std::string_view> split_lines(std::string_view text);

// Calls `visit(line)` for every line of `text`, as `next_line` cuts them.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (const std::optional<std::string_view> line = next_line(text, pos)) visit(*line);
}

// Lower-cases ASCII letters only; every other byte is kept.
std::string to_lower_ascii(std::string_view text);

// Full Unicode lower-casing (root locale), e.g. "ÀB" -> "àb", "İ" -> "i̇".
std::string to_lower(std::string_view text);

// The text without terminal control sequences: CSI sequences (ESC "[" up to
// a final byte in 0x40..0x7E), OSC sequences (ESC "]" up to BEL or ESC "\")
// and any other ESC byte alone. An unfinished sequence at the end is dropped.
std::string strip_ansi_escapes(std::string_view text);

// Encodes one code point as UTF-8 (invalid code points become U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// Decodes the character starting at `pos` of valid UTF-8 text and advances `pos`.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

}  // namespace tolvar::text

#pragma once

// A gate in front of toml++ 3.3.0 for TOML text we did not write ourselves
// such as `.tolvarrc`, `.tolvar/rules.toml` or a user's `config.toml`.
//
// That version of the library misbehaves on some input: a character beyond
// ASCII where it tests for Unicode white space reaches `__builtin_unreachable`
// in its generated tables, and a table header, array or bare value that does
// not have the shape it expects trips its internal assertions (undefined
// behaviour once those are compiled out). Every such text is invalid TOML but
// one, so the gate refuses what can never be TOML and could lead the library
// there:
//
//   - bytes that are not UTF-8;
//   - a character beyond ASCII outside strings and comments;
//   - a backslash in a basic string followed by a character beyond ASCII, or a
//     line-ending backslash with something other than white space after it on
//     its line;
//   - `[`, `]`, `{`, `}` outside strings and comments that do not pair up;
//   - a table header whose first character is not a key's;
//   - a bare value (boolean, number, date, time) without TOML's form, or one
//     that runs into a string, a bracket or `=`;
//   - keys and values nested past 128 levels, each dot of a dotted key and of
//     the table header above it counting as one, like each open bracket (the
//     library recurses per level and ran out of stack on a deep dotted key).
//
// The one valid construct the library mishandles, a multi-line basic string
// whose line-ending backslash is followed (past white space and line breaks)
// by a character beyond ASCII, is handed on with that character written as its
// `\u` escape, which means the same string.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tolvar::toml_guard {

// A refused text. what() is the reason followed by " at line L column C"
// (counted from 1, columns in characters), the form of the readers' parse errors.
class RefusedToml : public Error {
 public:
  RefusedToml(const std::string& reason, std::size_t line, std::size_t column);
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

 private:
  std::size_t line_;
  std::size_t column_;
};

// The text to give toml++ in place of `text` (a leading byte order mark may
// stay). Throws RefusedToml when `text` is refused.
std::string vetted_toml_text(std::string_view text);

}  // namespace tolvar::toml_guard

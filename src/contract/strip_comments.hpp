#pragma once

// Comment removal that runs over a source file before any route or call
// pattern, so that code which is commented out never counts. String literals
// are copied whole: comment markers inside them stay. The marking variant also
// tells, byte by byte, which of the kept text lies inside a literal, so that a
// pattern which must start in code (a route registration) is never taken from
// a string constant or a docstring.

#include <string>
#include <string_view>
#include <vector>

#include "contract/source_walk.hpp"

namespace tolvar::contract {

// `text` with its comments removed: "//" (and "#" for Python) to the end of
// the line, the line feed kept; "/* … */" and "<!-- … -->" each replaced by
// one space (an unclosed one takes the rest of the text). Quotes open
// literals ("'" only as a closed character literal in Rust), a backslash
// escapes the next character, and literals run across lines. In Python a
// triple-quoted string is one literal up to its own closing triple, whatever
// quotes or "#" it holds.
std::string strip_comments(std::string_view text, SourceKind kind);

struct StrippedSource {
  std::string text;              // exactly what strip_comments gives
  std::vector<bool> in_literal;  // one entry per byte of `text`; the quotes count as inside
};

StrippedSource strip_comments_marking_literals(std::string_view text, SourceKind kind);

}  // namespace tolvar::contract

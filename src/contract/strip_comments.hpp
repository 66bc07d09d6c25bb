#pragma once

// Comment removal that runs over a source file before any route or call
// pattern, so that code which is commented out never counts. String literals
// are copied whole: comment markers inside them stay.

#include <string>
#include <string_view>

#include "contract/source_walk.hpp"

namespace tolvar::contract {

// `text` with its comments removed: "//" (and "#" for Python) to the end of
// the line, the line feed kept; "/* … */" and "<!-- … -->" each replaced by
// one space (an unclosed one takes the rest of the text). Quotes open
// literals ("'" only as a closed character literal in Rust), a backslash
// escapes the next character, and literals run across lines.
std::string strip_comments(std::string_view text, SourceKind kind);

}  // namespace tolvar::contract

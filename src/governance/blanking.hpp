#pragma once

#include <string>
#include <string_view>

namespace tolvar::governance {

// Overwrites every character of a single- or double-quoted literal, quotes
// included, with one space, so needles inside literals are not seen. A quote
// preceded by a backslash neither opens nor closes a literal; backquotes are
// not literals; an unclosed literal runs to the end. A non-ASCII character
// inside a literal becomes a single one-byte space.
std::string blank_string_literals(std::string_view text);

// The same, written into `out` (its capacity is reused across calls).
void blank_string_literals_into(std::string& out, std::string_view text);

// True when blanking would change `text`: it holds a ' or " not preceded by a backslash.
bool holds_string_literal(std::string_view text);

}  // namespace tolvar::governance

#pragma once

#include <string>
#include <string_view>

namespace tolvar::agent::plan {

// A word the base wrote for a kind, seat or criterion, made comparable: white
// space trimmed at both ends, ASCII letters lower-cased, every space and
// underscore turned into a hyphen one for one ("Design Tokens" ->
// "design-tokens"; two spaces in a row give two hyphens).
std::string kind_word(std::string_view text);

}  // namespace tolvar::agent::plan

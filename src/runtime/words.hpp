#pragma once

#include <string>
#include <string_view>

namespace tolvar::runtime {

// The text's words (split at runs of Unicode white space) joined with single
// spaces; invalid UTF-8 is decoded lossily first.
std::string join_words(std::string_view text);

}  // namespace tolvar::runtime

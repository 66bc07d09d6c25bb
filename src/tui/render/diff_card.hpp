#pragma once

// A file change as the transcript shows it: a header with the path and the
// added and removed counts, the hunks with a line-number gutter, added and
// removed lines tinted to the right edge, changed words in bold, the rest
// coloured as code by the file's extension, and a dashed closing rule.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/lang.hpp"
#include "tui/app/chat_message.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

inline constexpr std::size_t kDiffCardMaxLines = 200;

struct DiffCardContext {
  Theme theme;
  i18n::Lang locale = i18n::Lang::En;
  bool expand_all = false;
  std::size_t wrap_width = 1;
};

std::vector<IndentedLine> diff_card(const FileDiff& diff, const DiffCardContext& context);

// The lower-cased extension (1 to 12 bytes) of the path's file name, if any.
std::optional<std::string> diff_language(std::string_view path);

}  // namespace tolvar::tui::render

#pragma once

// A Markdown code block as it shows in the transcript: a "┌── lang" header,
// the code lines coloured on the code background, and a "└──────────" footer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

// The language word of a fenced block: the first word of its info string,
// lower-cased; none for an empty info string.
std::optional<std::string> code_language(std::string_view info_string);

// The lines of a block holding `code` inside `list_depth` open lists.
std::vector<Spans> code_block_lines(std::string_view code, const std::optional<std::string>& language,
                                    std::size_t list_depth, Theme theme);

}  // namespace tolvar::tui::render

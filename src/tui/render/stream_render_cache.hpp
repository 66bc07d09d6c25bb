#pragma once

// What the renderer keeps of the reply being streamed, so that a frame costs
// what the new text costs and not what the reply so far costs: where the
// search for paragraph boundaries stopped, the rendered lines of the settled
// start of the reply, and those lines already wrapped into rows.

#include <cstddef>
#include <string>
#include <vector>

#include "tui/render/row_block.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render {

struct StreamRenderCache {
  std::vector<std::vector<toolkit::Span>> cached_lines;  // the settled prefix, rendered
  std::size_t text_len = 0;                             // bytes of the reply at the last call
  std::size_t prefix_len = 0;                           // bytes of the settled prefix; 0 = none
  bool in_use = false;                                  // a render holds it right now

  // The boundary search: complete lines before `scan_pos` have been read,
  // `scan_in_fence` is the code-fence state there, and the two newest
  // boundaries after the settled prefix found so far (0 = none).
  std::size_t scan_pos = 0;
  bool scan_in_fence = false;
  std::size_t last_boundary = 0;
  std::size_t boundary_before_last = 0;

  // A few bytes of the text as last seen (its start, and its end at
  // `text_len`), so a text that was replaced rather than appended to is
  // noticed without comparing it whole on every frame.
  std::string head_sample;
  std::string end_sample;

  // `cached_lines` wrapped into chat-area rows: the first `wrapped_lines`
  // of them, at `wrapped_width`. The chat area fills it.
  RowBlock wrapped_rows;
  std::size_t wrapped_lines = 0;
  std::size_t wrapped_width = 0;

  void clear() noexcept {
    cached_lines.clear();
    text_len = 0;
    prefix_len = 0;
    scan_pos = 0;
    scan_in_fence = false;
    last_boundary = 0;
    boundary_before_last = 0;
    head_sample.clear();
    end_sample.clear();
    wrapped_rows = RowBlock{};
    wrapped_lines = 0;
    wrapped_width = 0;
  }
};

}  // namespace tolvar::tui::render

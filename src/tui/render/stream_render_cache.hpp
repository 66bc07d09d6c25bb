#pragma once

// The rendered lines of the settled start of the reply being streamed, so a
// long reply is not parsed whole again on every frame.

#include <cstddef>
#include <string>
#include <vector>

#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render {

struct StreamRenderCache {
  std::vector<std::vector<toolkit::Span>> cached_lines;  // the settled prefix, rendered
  std::size_t text_len = 0;                             // bytes of the reply at the last call
  std::size_t prefix_len = 0;                           // bytes of the settled prefix; 0 = none
  std::string prefix;                                   // the settled prefix itself
  bool in_use = false;                                  // a render holds it right now

  void clear() noexcept {
    cached_lines.clear();
    text_len = 0;
    prefix_len = 0;
    prefix.clear();
  }
};

}  // namespace tolvar::tui::render

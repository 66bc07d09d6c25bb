#pragma once

// A mouse selection over rows as they were last drawn: where the press
// started (anchor) and where the pointer is now (cursor), each a row and a
// character index in that row's text. The transcript selection counts rows of
// the chat area's row list; the input selection counts wrapped input rows.

#include "tui/commands/row_hit_test.hpp"

namespace tolvar::tui::render {

struct RowSelection {
  ContentPos anchor;
  ContentPos cursor;
  bool operator==(const RowSelection&) const = default;
};

}  // namespace tolvar::tui::render

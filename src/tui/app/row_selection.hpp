#pragma once

// A mouse selection over rows as they were last drawn: where the press
// started (anchor) and where the pointer is now (cursor), each a row and a
// character index in that row's text. The transcript selection counts rows of
// the chat area's row list; the input selection counts wrapped input rows.

#include <compare>
#include <cstdint>

namespace tolvar::tui {

// A row of a rows cache and a character index within it.
struct ContentPos {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  auto operator<=>(const ContentPos&) const = default;
};

struct RowSelection {
  ContentPos anchor;
  ContentPos cursor;
  bool operator==(const RowSelection&) const = default;
};

}  // namespace tolvar::tui

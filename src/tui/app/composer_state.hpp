#pragma once

// The records the composer keeps in the App beside its text: undo
// snapshots, the kill direction, the two searches.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvar::tui {

// The composer as it was before an edit. `cursor` is a byte offset, as in the App.
struct UndoSnapshot {
  std::string text;
  std::size_t cursor = 0;
  bool operator==(const UndoSnapshot&) const = default;
};

// The direction of the kill the previous key made; consecutive kills in one
// direction merge into one kill-ring entry.
enum class KillDirection : std::uint8_t { None, Backward, Forward };

// Ctrl+R over the submitted lines.
struct HistorySearch {
  std::string query;
  std::vector<std::string> entries;   // distinct texts, newest first
  std::vector<std::size_t> matches;   // indices into `entries`, newest first
  std::size_t current = 0;            // index into `matches`
};

// One hit of the transcript search: a rendered row and a character range in it.
struct SearchMatch {
  std::size_t row = 0;
  std::size_t start = 0;  // characters, end exclusive
  std::size_t end = 0;
  bool operator==(const SearchMatch&) const = default;
};

// Ctrl+F over the rendered transcript rows.
struct TranscriptSearch {
  std::string query;
  std::vector<SearchMatch> matches;
  std::size_t current = 0;
};

}  // namespace tolvar::tui

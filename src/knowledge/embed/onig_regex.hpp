#pragma once

// The regular expressions of a tokenizer definition, run with Oniguruma (the
// engine, syntax and Unicode semantics those definitions are written for).
// Oniguruma is opened from its shared object on first use. Its header and
// ICU's both define `UChar`, so nothing of it leaks out of this pair of files.
//
// A compiled pattern is only read by searches (each search has its own match
// region), so one pattern may be searched from any number of threads at once.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::knowledge::embed {

class OnigPattern {
 public:
  // Compiles `pattern` (UTF-8, Ruby syntax); throws tolvar::Error with the
  // engine's diagnosis when it is malformed or Oniguruma cannot be loaded.
  explicit OnigPattern(std::string_view pattern);
  ~OnigPattern();
  OnigPattern(const OnigPattern&) = delete;
  OnigPattern& operator=(const OnigPattern&) = delete;

  // Every match of the pattern in the valid UTF-8 `text`, left to right, as
  // byte ranges [start, end). An empty match right after the previous match
  // is skipped, so the walk always moves forward. Throws tolvar::Error when
  // the engine gives up on a match (its backtracking limit).
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const;

 private:
  void* regex_ = nullptr;  // the engine's regex_t
};

}  // namespace tolvar::knowledge::embed

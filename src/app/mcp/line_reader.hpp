#pragma once

// Reads the server's input one line at a time without ever holding more than
// a fixed number of bytes: a longer line comes out as its first piece, marked
// over-long, and the caller skips the rest of it.

#include <cstddef>
#include <istream>
#include <string>

namespace tolvar::app::mcp {

inline constexpr std::size_t kMaxLineBytes = 1048576;

class LineReader {
 public:
  explicit LineReader(std::istream& in, std::size_t max_bytes = kMaxLineBytes);

  // Reads up to and including the next line feed, at most `max_bytes` bytes,
  // into the reused buffer. False at the end of input or on a failed read.
  bool next();

  // The bytes read by the last `next`, the line feed included when there was one.
  const std::string& line() const noexcept { return line_; }

  // The last line filled the cap without reaching its line feed.
  bool overlong() const noexcept { return line_.size() == max_bytes_ && line_.back() != '\n'; }

  // Passes over the rest of an over-long line, up to and including its line
  // feed or the end of input.
  void skip_rest_of_line();

 private:
  std::streambuf* in_;
  std::size_t max_bytes_;
  std::string line_;
};

}  // namespace tolvar::app::mcp

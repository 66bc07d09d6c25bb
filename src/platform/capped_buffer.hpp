#pragma once

// Byte collectors with a size cap, and a line splitter with a line cap, so
// whatever a child prints, our memory stays bounded.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::platform {

// Keeps the head (the first `cap` bytes) or the tail (the last `cap` bytes)
// of everything appended, and counts the total.
class CappedBuffer {
 public:
  enum class Keep { Head, Tail };

  explicit CappedBuffer(std::size_t cap, Keep keep = Keep::Head) : cap_(cap), keep_(keep) {}

  void append(std::string_view bytes);

  // The kept bytes, raw (a tail may begin inside a character).
  const std::string& bytes() const noexcept { return bytes_; }
  // The kept bytes cut to whole UTF-8 characters at the cut end.
  std::string_view text() const noexcept;
  std::size_t total() const noexcept { return total_; }
  bool truncated() const noexcept { return total_ > bytes_.size(); }
  std::size_t cap() const noexcept { return cap_; }

 private:
  std::size_t cap_;
  Keep keep_;
  std::string bytes_;
  std::size_t total_ = 0;
};

// Splits a byte stream into lines at "\n" (the "\n" is not part of the line).
// A line longer than `max_line` bytes keeps its first `max_line` bytes; the
// rest of it is dropped.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}

  void feed(std::string_view bytes);
  // The next complete line, if one is ready.
  std::optional<std::string> next_line();
  // At end of input: the unterminated last line, if any bytes of it came.
  std::optional<std::string> finish();

 private:
  std::size_t max_line_;
  std::deque<std::string> ready_;
  std::string partial_;
  bool started_ = false;    // bytes of the current line have arrived
  bool dropping_ = false;   // the current line passed `max_line`
};

}  // namespace tolvar::platform

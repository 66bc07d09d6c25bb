#pragma once

// Line-oriented reading of a child's pipe and whole writes to it. Reads wait
// in poll(2) together with a stop token, so the thread that owns a reader can
// always be stopped and joined. Reading is linear in the bytes read (a long
// line is scanned once, however many reads it takes) and bounded: no line
// grows the buffer past its cap.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deadline.hpp"
#include "platform/fd.hpp"
#include "platform/stop_waker.hpp"

namespace tolvar::host::session {

// The longest line a session reads from a base: a stream-json or JSON-RPC
// message carries at most a tool's input or output (a whole file the base
// writes, a command's aggregated output), far below this.
inline constexpr std::size_t kMaxSessionLineBytes = 16u << 20;

// What happens to a line longer than the cap.
enum class LineOverflow {
  Drop,      // dropped whole, with a logged warning; reading goes on after its line feed
  KeepHead,  // its first `max_line` bytes are handed out as the line; the rest is skipped
};

struct LineLimits {
  std::size_t max_line = kMaxSessionLineBytes;
  LineOverflow overflow = LineOverflow::Drop;
  std::string_view what = "base output";  // names the stream in the warning
  std::size_t read_size = 8192;
};

class LineReader {
 public:
  enum class Result { Line, End, Error, Timeout, Stopped };

  using Overflow = LineOverflow;
  using Limits = LineLimits;

  // Takes the pipe's read end.
  LineReader(platform::UniqueFd fd, std::stop_token stop, Limits limits = {});
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The bytes up to and including the next line feed (or the last bytes before
  // the end) are put in `line` (emptied first). `Line` when any were read.
  Result read_line(std::string& line, platform::Deadline deadline = platform::Deadline::never());
  // Reads and drops everything until the end, an error or a stop.
  void drain();

  // Lines dropped for passing the cap so far.
  std::size_t dropped_lines() const noexcept { return dropped_; }
  // The most bytes the buffer ever held room for: never more than the cap
  // plus one read, however long the lines.
  std::size_t peak_capacity() const noexcept { return peak_capacity_; }

  // Removes every trailing carriage return and line feed.
  static void strip_line_end(std::string& line);

 private:
  Result fill(platform::Deadline deadline);
  void make_room(std::size_t wanted);
  // The line at `begin` passed the cap: its head goes to `line` (true), or
  // it is dropped with a warning (false).
  bool take_overlong_line(std::string& line, std::size_t begin);
  // The next line feed at or after `scan_`; remembers how far it looked.
  std::optional<std::size_t> next_line_feed();
  void forget_buffered();

  platform::UniqueFd fd_;
  platform::StopWaker waker_;
  Limits limits_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;  // where the current line begins
  std::size_t scan_ = 0;   // where the search for its line feed goes on
  bool skipping_ = false;  // inside the rest of an over-long line
  bool ended_ = false;
  std::size_t dropped_ = 0;
  std::size_t peak_capacity_ = 0;
};

// Writes every byte to a blocking descriptor; false with errno set on failure
// (a write that accepts nothing sets EIO).
bool write_all(int fd, std::string_view bytes);

// The platform's text for an errno value.
std::string errno_text(int code);

}  // namespace tolvar::host::session

#pragma once

// Line-oriented reading of a child's pipe and whole writes to it. Reads wait
// in poll(2) together with a stop token, so the thread that owns a reader can
// always be stopped and joined.

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/deadline.hpp"
#include "platform/fd.hpp"
#include "platform/stop_waker.hpp"

namespace tolvar::host::session {

class LineReader {
 public:
  enum class Result { Line, End, Error, Timeout, Stopped };

  // Takes the pipe's read end; reads through a buffer of `buffer_size` bytes.
  LineReader(platform::UniqueFd fd, std::stop_token stop, std::size_t buffer_size = 8192);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The bytes up to and including the next line feed (or the last bytes before
  // the end) are put in `line` (emptied first). `Line` when any were read.
  Result read_line(std::string& line, platform::Deadline deadline = platform::Deadline::never());
  // Reads and drops everything until the end, an error or a stop.
  void drain();

  // Removes every trailing carriage return and line feed.
  static void strip_line_end(std::string& line);

 private:
  Result fill(platform::Deadline deadline);

  platform::UniqueFd fd_;
  platform::StopWaker waker_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t buffer_size_;
  bool ended_ = false;
};

// Writes every byte to a blocking descriptor; false with errno set on failure
// (a write that accepts nothing sets EIO).
bool write_all(int fd, std::string_view bytes);

// The platform's text for an errno value.
std::string errno_text(int code);

}  // namespace tolvar::host::session

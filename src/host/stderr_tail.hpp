#pragma once

// The bounded record of the last lines a long-lived base wrote to standard
// error, quoted in session error texts.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tolvar::host {

class StderrTail {
 public:
  static constexpr std::size_t kMaxLineBytes = 4096;
  static constexpr std::size_t kMaxLines = 20;
  static constexpr std::size_t kMaxBytes = 4096;

  // Appends one line (cut to 4,096 bytes), dropping the oldest lines while
  // more than 20 lines or more than 4,096 bytes are stored.
  void push_stderr_line(std::string line);
  // The stored lines joined with "\n"; none when nothing is stored.
  std::optional<std::string> stderr_tail_text() const;

  // The reader saw the end of the stream: every line written is stored.
  void mark_ended();
  // Waits at most `limit` for `mark_ended`; whether the stream has ended.
  bool wait_ended(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_changed_;
  bool ended_ = false;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
};

}  // namespace tolvar::host

/*
 * Keeps a bounded queue of recent error lines that threads may fill, join into one text or wait on
 * until the stream ends, all under one mutex.
 */
#include "host/stderr_tail.hpp"

#include "core/text.hpp"

namespace tolvar::host {

void StderrTail::push_stderr_line(std::string line) {
  if (line.size() > kMaxLineBytes) line.resize(text::truncate_bytes(line, kMaxLineBytes).size());
  std::lock_guard lock(mutex_);
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  // A line is cut to 4,096 bytes first, which is also the total allowed, so this loop stops before
  // it drops the line just added.
  while (!lines_.empty() && (lines_.size() > kMaxLines || bytes_ > kMaxBytes)) {
    bytes_ -= std::min(bytes_, lines_.front().size());
    lines_.pop_front();
  }
}

std::optional<std::string> StderrTail::stderr_tail_text() const {
  std::lock_guard lock(mutex_);
  if (lines_.empty()) return std::nullopt;
  std::string joined;
  for (const auto& line : lines_) {
    if (!joined.empty() || &line != &lines_.front()) joined += "\n";
    joined += line;
  }
  return joined;
}

void StderrTail::mark_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ended_changed_.notify_all();
}

bool StderrTail::wait_ended(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return ended_changed_.wait_for(lock, limit, [this] { return ended_; });
}

}  // namespace tolvar::host

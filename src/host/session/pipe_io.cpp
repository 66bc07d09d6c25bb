#include "host/session/pipe_io.hpp"

#include <cerrno>
#include <cstring>

#include <poll.h>

namespace tolvar::host::session {

LineReader::LineReader(platform::UniqueFd fd, std::stop_token stop, std::size_t buffer_size)
    : fd_(std::move(fd)), waker_(std::move(stop)), buffer_size_(buffer_size) {}

LineReader::Result LineReader::fill(platform::Deadline deadline) {
  if (ended_ || !fd_) return Result::End;
  for (;;) {
    if (waker_.stop_requested()) return Result::Stopped;
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = pollfd{fd_.get(), POLLIN, 0};
    if (waker_.fd() >= 0) fds[count++] = pollfd{waker_.fd(), POLLIN, 0};
    const int rc = ::poll(fds, count, deadline.poll_timeout_ms());
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Result::Error;
    }
    if (waker_.stop_requested()) return Result::Stopped;
    if (fds[0].revents != 0) {
      if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      const std::size_t old = buffer_.size();
      buffer_.resize(old + buffer_size_);
      const ssize_t n = platform::read_some(fd_.get(), buffer_.data() + old, buffer_size_);
      if (n < 0) {
        buffer_.resize(old);
        ended_ = true;
        return Result::Error;
      }
      buffer_.resize(old + static_cast<std::size_t>(n));
      if (n == 0) {
        ended_ = true;
        return Result::End;
      }
      return Result::Line;
    }
    if (rc == 0 || deadline.expired()) return Result::Timeout;
  }
}

LineReader::Result LineReader::read_line(std::string& line, platform::Deadline deadline) {
  line.clear();
  for (;;) {
    const std::size_t newline = buffer_.find('\n', start_);
    if (newline != std::string::npos) {
      line.assign(buffer_, start_, newline + 1 - start_);
      start_ = newline + 1;
      return Result::Line;
    }
    const Result filled = fill(deadline);
    if (filled == Result::Line) continue;
    if ((filled == Result::End || filled == Result::Error) && start_ < buffer_.size()) {
      // The last line had no line feed: hand it out first.
      line.assign(buffer_, start_, std::string::npos);
      start_ = buffer_.size();
      return Result::Line;
    }
    return filled;
  }
}

void LineReader::drain() {
  for (;;) {
    buffer_.clear();
    start_ = 0;
    const Result r = fill(platform::Deadline::never());
    if (r != Result::Line) return;
  }
}

void LineReader::strip_line_end(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = platform::write_some(fd, bytes);
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string errno_text(int code) { return std::strerror(code); }

}  // namespace tolvar::host::session

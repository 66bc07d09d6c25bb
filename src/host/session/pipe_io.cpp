/*
 * Cuts a pipe's bytes into lines inside one buffer, where `start_` marks the current line and
 * `scan_` how far the search for its line feed has got. `read_line` serves what is already
 * buffered and calls `fill` for one more read only when no whole line is there. `fill` waits on
 * the pipe and the stop waker together, and reports End from then on once a read has failed or
 * found the end. No lock guards this state, so calls on one reader must not overlap.
 */
#include "host/session/pipe_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <poll.h>

#include "core/log.hpp"

namespace tolvar::host::session {

namespace {

constexpr const char* kLogTarget = "tolvar_host::session";

}  // namespace

LineReader::LineReader(platform::UniqueFd fd, std::stop_token stop, Limits limits)
    : fd_(std::move(fd)), waker_(std::move(stop)), limits_(limits) {}

void LineReader::make_room(std::size_t wanted) {
  if (wanted <= buffer_.capacity()) return;
  // Grow geometrically for linear time, but never past the cap plus one read.
  const std::size_t ceiling = limits_.max_line + limits_.read_size;
  // With the default limits the ceiling is 16777216 + 8192 = 16785408 bytes: doubling stops there,
  // while a larger `wanted` is still granted in full.
  buffer_.reserve(std::min(std::max(wanted, buffer_.capacity() * 2), std::max(wanted, ceiling)));
  peak_capacity_ = std::max(peak_capacity_, buffer_.capacity());
}

void LineReader::forget_buffered() {
  buffer_.clear();
  start_ = scan_ = 0;
}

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
    // Looked at again after the wait, so a stop wins over bytes that are ready.
    if (waker_.stop_requested()) return Result::Stopped;
    // A hang-up or error flag also leads to the read, which then tells whether the pipe ended or
    // failed.
    if (fds[0].revents != 0) {
      // Moves the unfinished line to the front so consumed room is reused; both marks shift alike,
      // so 100 and 130 become 0 and 30.
      if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        scan_ -= start_;
        start_ = 0;
      }
      const std::size_t old = buffer_.size();
      make_room(old + limits_.read_size);
      buffer_.resize(old + limits_.read_size);
      const ssize_t n = platform::read_some(fd_.get(), buffer_.data() + old, limits_.read_size);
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
      // `Line` here only means that bytes arrived, perhaps without a line feed.
      return Result::Line;
    }
    if (rc == 0 || deadline.expired()) return Result::Timeout;
  }
}

bool LineReader::take_overlong_line(std::string& line, std::size_t begin) {
  if (limits_.overflow == Overflow::KeepHead) {
    line.assign(buffer_.data() + begin, limits_.max_line);
    return true;
  }
  ++dropped_;
  log::warn(kLogTarget, fmt::format("{}: a line longer than {} bytes was dropped", limits_.what, limits_.max_line));
  return false;
}

std::optional<std::size_t> LineReader::next_line_feed() {
  if (scan_ >= buffer_.size()) return std::nullopt;
  const char* begin = buffer_.data();
  const void* found = std::memchr(begin + scan_, '\n', buffer_.size() - scan_);
  if (found == nullptr) {
    // The next search starts at the new bytes, so none is scanned twice.
    scan_ = buffer_.size();
    return std::nullopt;
  }
  return static_cast<std::size_t>(static_cast<const char*>(found) - begin);
}

LineReader::Result LineReader::read_line(std::string& line, platform::Deadline deadline) {
  line.clear();
  for (;;) {
    if (const auto newline = next_line_feed()) {
      const std::size_t length = *newline - start_;  // without the line feed
      const std::size_t begin = start_;
      start_ = scan_ = *newline + 1;
      // This line feed closes an over-long line already dealt with, so the bytes before it are
      // only its tail.
      if (std::exchange(skipping_, false)) continue;
      if (length > limits_.max_line) {
        if (take_overlong_line(line, begin)) return Result::Line;
        continue;
      }
      line.assign(buffer_.data() + begin, length + 1);
      return Result::Line;
    }
    if (skipping_) {
      forget_buffered();
    } else if (buffer_.size() - start_ > limits_.max_line) {
      // Still growing past the cap: end it here and skip the rest of it.
      const bool handed_out = take_overlong_line(line, start_);
      forget_buffered();
      // Clearing keeps the capacity, so a buffer above 32768 bytes (with 8192-byte reads) is
      // released.
      if (buffer_.capacity() > 4 * limits_.read_size) std::vector<char>().swap(buffer_);
      skipping_ = true;
      if (handed_out) return Result::Line;
      continue;
    }
    const Result filled = fill(deadline);
    if (filled == Result::Line) continue;
    if ((filled == Result::End || filled == Result::Error) && !skipping_ && start_ < buffer_.size()) {
      // The last line had no line feed: hand it out first.
      line.assign(buffer_.data() + start_, buffer_.size() - start_);
      start_ = scan_ = buffer_.size();
      return Result::Line;
    }
    return filled;
  }
}

void LineReader::drain() {
  for (;;) {
    // Emptied before each read, so draining needs room for one read only.
    forget_buffered();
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
    // Retrying a write that takes nothing could loop forever.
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

#include "host/session/base_child.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "host/session/pipe_io.hpp"

namespace tolvar::host::session {

std::optional<std::uint32_t> BaseChild::exit_status() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  const auto code = child_.try_wait();
  if (!code) return std::nullopt;
  return static_cast<std::uint32_t>(*code);
}

void BaseChild::reap(BaseOutput output, std::chrono::milliseconds grace) {
  // Held for the wait: `exit_status` only tries the lock, so it reports a
  // child being reaped as still running instead of waiting here.
  std::lock_guard lock(mutex_);
  if (!child_.exit_code() && output == BaseOutput::Ended) (void)child_.wait_until(platform::Deadline::after(grace));
  if (!child_.exit_code()) child_.kill_tree();
  (void)child_.wait_until(platform::Deadline::after(grace));
}

void read_stderr_tail(platform::UniqueFd fd, std::shared_ptr<StderrTail> tail, std::stop_token stop) {
  // The tail keeps 4,096 bytes of a line, cut on a character boundary; three
  // bytes more let that cut see a whole character, and the rest of a longer
  // line is skipped as it arrives instead of being collected.
  LineReader reader(std::move(fd), std::move(stop),
                    LineReader::Limits{.max_line = StderrTail::kMaxLineBytes + 3,
                                       .overflow = LineReader::Overflow::KeepHead,
                                       .what = "base stderr"});
  std::string line;
  while (reader.read_line(line) == LineReader::Result::Line) {
    std::string text = text::decode_utf8_lossy(line);
    LineReader::strip_line_end(text);
    tail->push_stderr_line(std::move(text));
  }
  tail->mark_ended();
}

std::optional<std::string> exited_aware_tail(BaseChild& child, const StderrTail& tail) {
  if (child.exit_status()) tail.wait_ended(kStderrDrain);
  return tail.stderr_tail_text();
}

std::jthread start_stderr_reader(platform::UniqueFd fd, std::shared_ptr<StderrTail> tail) {
  if (!fd) return {};
  return std::jthread([fd = std::move(fd), tail = std::move(tail)](std::stop_token stop) mutable {
    read_stderr_tail(std::move(fd), std::move(tail), std::move(stop));
  });
}

std::string exit_status_text(std::uint32_t code) {
  if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

}  // namespace tolvar::host::session

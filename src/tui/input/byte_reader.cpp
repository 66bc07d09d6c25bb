#include "tui/input/byte_reader.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "platform/fd.hpp"
#include "platform/stop_waker.hpp"

namespace tolvar::tui::input {

namespace {

constexpr std::string_view kLogTarget = "tolvar::tui::input";
// One read takes what the terminal has, up to this much, so a paste costs a
// wake-up per chunk rather than per byte.
constexpr std::size_t kReadSize = 64 * 1024;
// Reads failing this many times in a row end the input: a descriptor that
// fails at once on every poll would otherwise keep the thread spinning.
constexpr std::uint32_t kFailuresToGiveUp = 8;

bool readable_now(int fd) {
  pollfd probe{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&probe, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (probe.revents & POLLIN) != 0;
}

// poll(2) milliseconds until `deadline` on `clock`, rounded up so the wait
// never ends early; -1 for no deadline.
int poll_timeout_ms(const platform::Clock& clock, const std::optional<platform::Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto now = clock.now();
  if (*deadline <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void drain(int fd) {
  char sink[256];
  [[maybe_unused]] const auto got = platform::read_some(fd, sink, sizeof sink);
}

}  // namespace

ByteReader::ByteReader(ByteReaderOptions options)
    : options_(std::move(options)), clock_(options_.clock ? *options_.clock : platform::steady_clock()) {
  if (::fcntl(options_.fd, F_GETFD) < 0)
    throw Error("terminal input is not open", {"descriptor " + std::to_string(options_.fd) + ": " + std::strerror(errno)});
  thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

ByteReader::~ByteReader() = default;

std::optional<SyncOutputAnswer> ByteReader::take_sync_output_answer() noexcept {
  const std::uint8_t seen = sync_answer_.exchange(0);
  if (seen == 0) return std::nullopt;
  return static_cast<SyncOutputAnswer>(seen - 1);
}

std::optional<std::string> ByteReader::take_read_error() { return read_errors_.try_pop(); }

void ByteReader::publish(std::vector<TerminalEvent>& batch) {
  if (batch.empty()) return;
  for (TerminalEvent& event : batch) events_.push(std::move(event));
  batch.clear();
  if (options_.on_events) options_.on_events();
}

void ByteReader::run(std::stop_token stop) {
  const platform::StopWaker waker(stop);
  InputReader reader(options_.timeouts, options_.x10_mouse_lookahead);
  std::vector<TerminalEvent> batch;
  std::vector<char> buffer(kReadSize);
  bool input_open = true;
  bool watching_resize = options_.resize_fd >= 0;
  std::uint32_t failures_in_a_row = 0;

  while (!stop.stop_requested()) {
    // A descriptor of -1 is skipped by poll: an ended input no longer wakes
    // the thread, but a pending flush still comes due.
    pollfd fds[3] = {
        {input_open ? options_.fd : -1, POLLIN, 0},
        {waker.fd(), POLLIN, 0},
        {watching_resize ? options_.resize_fd : -1, POLLIN, 0},
    };
    const int ready = ::poll(fds, 3, poll_timeout_ms(clock_, reader.flush_deadline()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      log::error(kLogTarget, std::string("waiting for terminal input failed: ") + std::strerror(errno));
      return;
    }
    if (stop.stop_requested()) return;

    if (fds[2].revents & POLLIN) {
      drain(options_.resize_fd);
      if (options_.window_size)
        if (const auto size = options_.window_size()) batch.emplace_back(*size);
    } else if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      watching_resize = false;
    }

    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      const ssize_t got = platform::read_some(options_.fd, buffer.data(), buffer.size());
      if (got > 0) {
        failures_in_a_row = 0;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        reader.feed_bytes(chunk, readable_now(options_.fd), clock_.now(), batch);
      } else if (got == 0) {
        input_open = false;
        log::debug(kLogTarget, "terminal input ended");
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        const int failure = errno;
        const std::string message = std::string("reading terminal input failed: ") + std::strerror(failure);
        log::warn(kLogTarget, message);
        read_errors_.push(message);
        // A hung-up terminal reads as EIO and a closed one as EBADF: input
        // is over either way.
        if (failure == EIO || failure == EBADF || ++failures_in_a_row >= kFailuresToGiveUp) input_open = false;
        if (options_.on_events) options_.on_events();
      }
    } else if (const auto deadline = reader.flush_deadline(); deadline && clock_.now() >= *deadline) {
      // Nothing arrived in the quiet time (poll saw no input).
      reader.flush_pending(batch);
    }

    if (const auto answer = reader.take_sync_output_answer())
      sync_answer_.store(static_cast<std::uint8_t>(1 + static_cast<std::uint8_t>(*answer)));
    publish(batch);
    if (!input_open && !input_closed_.exchange(true) && options_.on_events) options_.on_events();
  }
}

}  // namespace tolvar::tui::input

#pragma once

// The terminal's input on its own thread: bytes read from a descriptor (the
// tty in raw mode) are decoded into events that the UI loop takes from a
// queue. The thread waits with poll(2) on the input, its stop token and the
// flush deadline, so stopping never hangs on a read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel.hpp"
#include "platform/clock.hpp"
#include "platform/deadline.hpp"
#include "tui/input/events.hpp"
#include "tui/input/reader.hpp"

namespace tolvar::tui::input {

struct ByteReaderOptions {
  int fd = 0;  // read, never closed
  FlushTimeouts timeouts{std::chrono::milliseconds(50), paste_flush_timeout_from_env()};
  bool x10_mouse_lookahead = true;
  // The time source of the flush deadlines; the steady clock when null.
  const platform::Clock* clock = nullptr;
  // Window-size changes: a descriptor that becomes readable when the window
  // changed size (say, a pipe written on SIGWINCH; -1 for none; read, never
  // closed) and the size query run then. A failed query queues nothing.
  int resize_fd = -1;
  std::function<std::optional<Resize>()> window_size;
  // Called on the reader thread after new events were queued, so a loop
  // that waits on several sources can wake up.
  std::function<void()> on_events;
};

class ByteReader {
 public:
  // Starts the reader thread. Throws tolvar::Error when `fd` is not open.
  explicit ByteReader(ByteReaderOptions options);
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  // Stops the thread and joins it.
  ~ByteReader();

  // The oldest decoded event, without waiting.
  std::optional<TerminalEvent> try_next() { return events_.try_pop(); }
  // Waits for the oldest event until `deadline` or `stop`. Input that is
  // not decoded yet is never lost by giving up a wait.
  std::optional<TerminalEvent> next(platform::Deadline deadline, std::stop_token stop = {}) {
    return events_.pop(deadline, std::move(stop));
  }

  // The terminal's last answer to the synchronized-output query, taken.
  std::optional<SyncOutputAnswer> take_sync_output_answer() noexcept;

  // The oldest read failure not taken yet. Failures come one per failed
  // read; a good read in between is a fresh start for whoever counts them.
  std::optional<std::string> take_read_error();
  // Whether the input is over for good: its end was read, the terminal hung
  // up, or reads kept failing. Events queued before stay to be taken.
  bool input_closed() const noexcept { return input_closed_.load(); }

 private:
  void run(std::stop_token stop);
  void publish(std::vector<TerminalEvent>& batch);

  ByteReaderOptions options_;
  const platform::Clock& clock_;
  platform::Channel<TerminalEvent> events_;
  std::atomic<std::uint8_t> sync_answer_{0};  // 0 none, else 1 + SyncOutputAnswer
  platform::Channel<std::string> read_errors_;
  std::atomic<bool> input_closed_{false};
  std::jthread thread_;                       // last: stopped and joined first
};

}  // namespace tolvar::tui::input

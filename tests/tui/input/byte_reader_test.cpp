/*
 * Runs the byte reader against real pipes: bytes go in at the write end and decoded events come
 * out through next, which waits up to a deadline, or try_next, which does not wait. The reader
 * works in the background, so the tests synchronise on events or on a future and not on sleeps.
 * They cover quiet-time flushes, oversized pastes, window changes, the callback, stopping and a
 * closed descriptor.
 */
#include "tui/input/byte_reader.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "platform/fd.hpp"
#include "support/eventually.hpp"
#include "support/watchdog.hpp"
#include "token_bytes.hpp"
#include "tui/input/input_print.hpp"

namespace tolvar::tui::input {
namespace {

using namespace std::chrono_literals;
using test::ESC;

// A generous bound for events that are due at once; a broken reader fails
// the wait instead of hanging the suite.
platform::Deadline soon() { return platform::Deadline::after(test_support::kEventWait); }

// A pipe may accept fewer bytes than offered, so this loops and drops what was written. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = platform::write_some(fd, bytes);
    ASSERT_GT(wrote, 0);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// The options hold a bare descriptor number that the pipe still owns, so tests declare the pipe
// before the reader and it is destroyed after it. The short timeouts, 20ms for a pending sequence
// and 100ms for an open paste, keep the flush tests quick.
ByteReaderOptions options_for(const platform::Pipe& pipe) {
  ByteReaderOptions options;
  options.fd = pipe.read.get();
  options.timeouts = FlushTimeouts{20ms, 100ms};
  return options;
}

TEST(ByteReader, BytesWrittenBecomeEvents) {
  test_support::Watchdog watchdog;
  platform::Pipe pipe = platform::make_pipe();
  ByteReader reader(options_for(pipe));
  write_all(pipe.write.get(), "a" + ESC + "[A" + ESC + "[<64;1;1M");
  EXPECT_EQ(reader.next(soon()), TerminalEvent(KeyPress::character('a')));
  EXPECT_EQ(reader.next(soon()), TerminalEvent(KeyPress::of(KeyCode::Up)));
  // The report counts cells from 1 and the event from 0, so 1;1 arrives as column 0, row 0.
  EXPECT_EQ(reader.next(soon()), TerminalEvent(MousePress{MouseKind::ScrollUp, MouseButton::Left, 0, 0, Modifiers::None}));
  EXPECT_EQ(reader.try_next(), std::nullopt);
}

TEST(ByteReader, LoneEscComesOutAfterTheQuietTimeEvenAfterTheInputEnded) {
  test_support::Watchdog watchdog;
  platform::Pipe pipe = platform::make_pipe();
  ByteReader reader(options_for(pipe));
  write_all(pipe.write.get(), "x" + ESC);
  // End of input must not discard the pending ESC, which is still ambiguous until its 20ms are
  // over.
  pipe.write.reset();  // the producer ends
  EXPECT_EQ(reader.next(soon()), TerminalEvent(KeyPress::character('x')));
  EXPECT_EQ(reader.next(soon()), TerminalEvent(KeyPress::of(KeyCode::Esc)));
}

TEST(ByteReader, OversizedPasteFromAWriterTypesNothing) {
  test_support::Watchdog watchdog;
  platform::Pipe pipe = platform::make_pipe();
  ByteReader reader(options_for(pipe));
  std::string paste;
  while (paste.size() < 9 * 1024 * 1024) paste += "!touch pwned\r";
  // 9 MiB is far more than a pipe holds, so the write blocks until the reader has drained most of
  // it. A thread of its own leaves the test free to wait for the first event.
  std::thread writer([&] { write_all(pipe.write.get(), ESC + "[200~" + paste + ESC + "[201~z"); });
  const auto first = reader.next(soon());
  // Joined before the assertion, because a failing ASSERT returns from the test and destroying a
  // joinable thread terminates the program.
  writer.join();
  ASSERT_TRUE(first && std::holds_alternative<Paste>(*first));
  EXPECT_TRUE(std::get<Paste>(*first).truncated);
  // The very next event is the key typed after the paste.
  EXPECT_EQ(reader.next(soon()), TerminalEvent(KeyPress::character('z')));
}

TEST(ByteReader, SynchronizedOutputAnswerIsKeptForTheLoop) {
  test_support::Watchdog watchdog;
  platform::Pipe pipe = platform::make_pipe();
  ByteReader reader(options_for(pipe));
  write_all(pipe.write.get(), ESC + "[?2026;2$y");
  write_all(pipe.write.get(), "k");
  // The answer is no event itself. Seeing the key that was written after it shows that the answer
  // has been handled and can be taken.
  EXPECT_EQ(reader.next(soon()), TerminalEvent(KeyPress::character('k')));
  EXPECT_EQ(reader.take_sync_output_answer(), SyncOutputAnswer::Supported);
  EXPECT_EQ(reader.take_sync_output_answer(), std::nullopt);
}

TEST(ByteReader, WindowChangeQueuesTheNewSize) {
  test_support::Watchdog watchdog;
  platform::Pipe pipe = platform::make_pipe();
  platform::Pipe resized = platform::make_pipe();
  ByteReaderOptions options = options_for(pipe);
  // A byte on this second pipe stands for a window change and makes the reader ask window_size for
  // the new size.
  options.resize_fd = resized.read.get();
  std::atomic<int> queries{0};
  options.window_size = [&]() -> std::optional<Resize> {
    // The second query fails: nothing is queued for it.
    if (queries.fetch_add(1) == 0) return Resize{120, 40};
    return std::nullopt;
  };
  ByteReader reader(std::move(options));
  write_all(resized.write.get(), "w");
  EXPECT_EQ(reader.next(soon()), TerminalEvent(Resize{120, 40}));
  write_all(resized.write.get(), "w");
  write_all(pipe.write.get(), "n");
  // The failed query adds no event, so the key is the next one.
  EXPECT_EQ(reader.next(soon()), TerminalEvent(KeyPress::character('n')));
}

TEST(ByteReader, CallsBackAfterQueueing) {
  test_support::Watchdog watchdog;
  platform::Pipe pipe = platform::make_pipe();
  ByteReaderOptions options = options_for(pipe);
  std::promise<void> woken;
  std::atomic<bool> once{false};
  options.on_events = [&] {
    // The callback may run more than once, and a second set_value on the same promise would throw.
    if (!once.exchange(true)) woken.set_value();
  };
  ByteReader reader(std::move(options));
  write_all(pipe.write.get(), "q");
  ASSERT_EQ(woken.get_future().wait_for(test_support::kEventWait), std::future_status::ready);
  // try_next does not wait, so this holds only if the event was queued before the callback ran.
  EXPECT_EQ(reader.try_next(), TerminalEvent(KeyPress::character('q')));
}

TEST(ByteReader, StopDoesNotWaitForInput) {
  test_support::Watchdog watchdog;
  platform::Pipe pipe = platform::make_pipe();  // never written, never closed
  auto reader = std::make_unique<ByteReader>(options_for(pipe));
  write_all(pipe.write.get(), ESC + "[200~open paste");  // a flush deadline is pending too
  // Destroying the reader on another thread lets the test put a bound on the wait.
  auto stopped = std::async(std::launch::async, [&] { reader.reset(); });
  EXPECT_EQ(stopped.wait_for(test_support::kEventWait), std::future_status::ready);
}

TEST(ByteReader, ClosedDescriptorIsAnError) {
  platform::Pipe pipe = platform::make_pipe();
  ByteReaderOptions options = options_for(pipe);
  pipe.read.reset();
  // The options still carry the number of the descriptor that was just closed, and the constructor
  // reports that by throwing.
  EXPECT_THROW(ByteReader reader(std::move(options)), Error);
}

}  // namespace
}  // namespace tolvar::tui::input

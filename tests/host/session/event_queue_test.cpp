// The bounded event queue and the stderr tail reader.

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "host/session/base_child.hpp"
#include "host/session/event_queue.hpp"
#include "support/eventually.hpp"

namespace tolvar::host::session {
namespace {

using platform::Deadline;

// Checks how the event queue waits, fills and closes, how raw stderr bytes become the kept tail,
// and how an exit status is worded. The queue tests send numbered texts, so a lost or reordered
// event shows up in the comparisons. Calls expected to block run on a second thread while the test
// thread takes the step that releases them. The tail tests use a real pipe, whose stream ends only
// when the write end is closed.
SessionEvent text(int n) { return event::Text{std::to_string(n)}; }

TEST(EventQueue, AbandonedWaitLosesNothingAndOrderIsKept) {
  auto [sender, receiver] = make_event_queue(4);
  EXPECT_FALSE(receiver.receive(Deadline::after(std::chrono::milliseconds(1))));
  std::stop_source stop;
  // Stopped before anything is sent, so the wait below meets a ready event and a stop together,
  // and the stop must win.
  stop.request_stop();
  sender.send(text(1));
  EXPECT_FALSE(receiver.receive(Deadline::never(), stop.get_token()));  // a stopped wait takes nothing
  sender.send(text(2));
  EXPECT_EQ(receiver.receive(), text(1));
  EXPECT_EQ(receiver.receive(), text(2));
}

TEST(EventQueue, OfferDropsWhenFullAndSendWaitsForRoom) {
  auto [sender, receiver] = make_event_queue(2);
  EXPECT_TRUE(sender.offer(text(1)));
  EXPECT_TRUE(sender.offer(text(2)));
  EXPECT_FALSE(sender.offer(text(3)));
  // Events 1 and 2 fill both slots, so this send can finish only after the receive below frees
  // one.
  std::jthread producer([&sender = sender] { EXPECT_TRUE(sender.send(text(4))); });
  EXPECT_EQ(receiver.receive(), text(1));
  producer.join();
  EXPECT_EQ(receiver.receive(), text(2));
  EXPECT_EQ(receiver.receive(), text(4));
}

TEST(EventQueue, ClosesWhenTheLastSenderGoes) {
  auto [sender, receiver] = make_event_queue();
  EventSender copy = sender;
  copy.send(text(1));
  sender.reset();
  EXPECT_FALSE(receiver.finished());
  copy.reset();
  // An event queued before the last sender went is still delivered; only then does receive return
  // empty.
  EXPECT_EQ(receiver.receive(), text(1));
  EXPECT_FALSE(receiver.receive());
  EXPECT_TRUE(receiver.finished());
}

TEST(EventQueue, AGoneReceiverReleasesAWaitingSender) {
  auto [sender, receiver] = make_event_queue(1);
  sender.send(text(1));
  // Held in an optional so that the receiver can be destroyed mid-test.
  std::optional<EventReceiver> owned(std::move(receiver));
  std::jthread producer([&sender = sender] { EXPECT_FALSE(sender.send(text(2))); });
  owned.reset();
  producer.join();
  EXPECT_FALSE(sender.offer(text(3)));
}

TEST(StderrTailReader, LinesAreCleanedAndTheLastOneKept) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Carriage returns are dropped only before a newline, the invalid byte becomes U+FFFD, and the
  // unterminated last line counts.
  const std::string bytes = "one\r\n  two\r\r\n\nbad \xff byte\nmid\rdle\nlast";
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  auto tail = std::make_shared<StderrTail>();
  read_stderr_tail(platform::UniqueFd(fds[0]), tail, {});
  EXPECT_EQ(tail->stderr_tail_text(), "one\n  two\n\nbad \xef\xbf\xbd byte\nmid\rdle\nlast");
}

// A base that writes its last words and dies: its exit can be seen before the
// reader has taken those lines from the pipe. The tail of an exited base
// waits for the end of the stream, so the lines are never lost.
TEST(StderrTailReader, AnExitedBaseReportsWhatItWroteLast) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  platform::UniqueFd write_end(fds[1]);
  auto tail = std::make_shared<StderrTail>();
  std::jthread reader = start_stderr_reader(platform::UniqueFd(fds[0]), tail);
  platform::SpawnOptions options;
  options.program = "true";
  BaseChild child(platform::Child::spawn(options));
  ASSERT_TRUE(test_support::eventually([&] { return child.exit_status().has_value(); }));

  // The child has exited but the pipe is still open, so the call must wait for the write and close
  // below.
  auto reported = std::async(std::launch::async, [&] { return exited_aware_tail(child, *tail); });
  const std::string last = "fatal: out of memory\n";
  ASSERT_EQ(::write(write_end.get(), last.data(), last.size()), static_cast<ssize_t>(last.size()));
  write_end.reset();
  EXPECT_EQ(reported.get(), "fatal: out of memory");
}

TEST(ExitStatusText, HighBitInHex) {
  EXPECT_EQ(exit_status_text(1), "exit code: 1");
  EXPECT_EQ(exit_status_text(0xC0000005u), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace tolvar::host::session

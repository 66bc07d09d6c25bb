/*
 * Runs the byte-stream input source on real descriptors and checks the items its poll() hands to
 * the loop. Bytes written to a pipe come back as decoded key events, a terminal's answer to the
 * synchronized-output query is kept apart from them, and read failures and the end of input arrive
 * as items of their own. The source calls the wake function it was given when there is something
 * to fetch, and the tests wait on a condition variable for that call.
 */
#include "tui/loop/input_source.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fd.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;

TEST(ByteStreamInput, DecodesTheTerminalsBytesAndItsAnswerAndWakesTheLoop) {
  platform::Pipe pipe = platform::make_pipe();
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  std::unique_ptr<InputSource> source = byte_stream_input(TerminalIo{pipe.read.get(), pipe.write.get()})([&] {
    // The count is read in the wait's predicate on the test's thread, so both sides take the
    // mutex.
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_all();
  });
  EXPECT_TRUE(source->answers_sync_query());
  // With nothing written yet, poll() returns empty at once instead of waiting for input.
  EXPECT_FALSE(source->poll());
  EXPECT_FALSE(source->take_sync_output_answer());

  // The synchronized-output answer is not typed; the keys after it are.
  const std::string bytes = "\x1b[?2026;2$yab";
  ASSERT_EQ(::write(pipe.write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  {
    std::unique_lock lock(mutex);
    // The predicate looks at the count, so a wake that came before this wait is not missed.
    ASSERT_TRUE(woken.wait_for(lock, test_support::kEventWait, [&] { return wakes > 0; }));
  }
  std::vector<InputItem> items;
  while (auto item = source->poll()) items.push_back(std::move(*item));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<input::TerminalEvent>(items[0]), input::TerminalEvent(input::KeyPress::character(U'a')));
  EXPECT_EQ(std::get<input::TerminalEvent>(items[1]), input::TerminalEvent(input::KeyPress::character(U'b')));
  // The 2 in the reply is read as Supported, and it is fetched here rather than through poll().
  EXPECT_EQ(source->take_sync_output_answer(), input::SyncOutputAnswer::Supported);
}


// Polls until the source has given `count` items or the end, waking on its
// calls; gives up after the tests' common bound.
std::vector<InputItem> take_items(InputSource& source, std::mutex& mutex, std::condition_variable& woken,
                                  std::size_t count) {
  std::vector<InputItem> items;
  const auto give_up = std::chrono::steady_clock::now() + test_support::kEventWait;
  while (items.size() < count && std::chrono::steady_clock::now() < give_up) {
    // Polling comes before waiting, so items already queued are taken without a pause.
    if (auto item = source.poll()) {
      const bool ended = std::holds_alternative<InputEnded>(*item);
      items.push_back(std::move(*item));
      // Nothing is expected after the end, so there is no point in waiting for the remaining
      // count.
      if (ended) break;
      continue;
    }
    std::unique_lock lock(mutex);
    // The callers' wake functions notify without the mutex or a flag, so a notification can fall
    // between the poll and this wait. The 20 ms limit makes the loop poll again anyway.
    woken.wait_for(lock, 20ms);
  }
  return items;
}

TEST(ByteStreamInput, TheEndOfInputComesOnceAfterTheKeysReadBeforeIt) {
  platform::Pipe pipe = platform::make_pipe();
  std::mutex mutex;
  std::condition_variable woken;
  std::unique_ptr<InputSource> source =
      byte_stream_input(TerminalIo{pipe.read.get(), -1})([&] { woken.notify_all(); });
  ASSERT_EQ(::write(pipe.write.get(), "xy", 2), 2);
  // Closing the sole write end makes the reader see the end of the input, after the two bytes
  // still in the pipe.
  pipe.write.reset();
  const std::vector<InputItem> items = take_items(*source, mutex, woken, 3);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<input::TerminalEvent>(items[0]), input::TerminalEvent(input::KeyPress::character(U'x')));
  EXPECT_EQ(std::get<input::TerminalEvent>(items[1]), input::TerminalEvent(input::KeyPress::character(U'y')));
  EXPECT_TRUE(std::holds_alternative<InputEnded>(items[2]));
  EXPECT_FALSE(source->poll()) << "the end is reported once";
}

TEST(ByteStreamInput, ReadsThatKeepFailingComeAsErrorsThenTheEnd) {
  // A directory polls readable and fails every read: the loop sees each
  // failure, then the end once the reader gives the input up.
  const test_support::TempDir dir;
  // Opening a directory read-only succeeds, but read() on it fails with EISDIR, which gives a
  // failure that repeats without any timing.
  platform::UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  std::mutex mutex;
  std::condition_variable woken;
  std::unique_ptr<InputSource> source = byte_stream_input(TerminalIo{fd.get(), -1})([&] { woken.notify_all(); });
  // Twenty is more than the nine expected, so a ninth error would be collected and fail the count
  // below; taking stops at the end item.
  const std::vector<InputItem> items = take_items(*source, mutex, woken, 20);
  ASSERT_EQ(items.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(std::holds_alternative<InputError>(items[i])) << i;
    EXPECT_NE(std::get<InputError>(items[i]).message.find("reading terminal input failed"), std::string::npos);
  }
  EXPECT_TRUE(std::holds_alternative<InputEnded>(items[8]));
}

}  // namespace
}  // namespace tolvar::tui

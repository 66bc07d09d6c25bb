#include "tui/loop/input_source.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <unistd.h>

#include "platform/fd.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;

TEST(ByteStreamInput, DecodesTheTerminalsBytesAndItsAnswerAndWakesTheLoop) {
  platform::Pipe pipe = platform::make_pipe();
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  std::unique_ptr<InputSource> source = byte_stream_input(TerminalIo{pipe.read.get(), pipe.write.get()})([&] {
    std::lock_guard lock(mutex);
    ++wakes;
    woken.notify_all();
  });
  EXPECT_TRUE(source->answers_sync_query());
  EXPECT_FALSE(source->poll());
  EXPECT_FALSE(source->take_sync_output_answer());

  // The synchronized-output answer is not typed; the keys after it are.
  const std::string bytes = "\x1b[?2026;2$yab";
  ASSERT_EQ(::write(pipe.write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(woken.wait_for(lock, 10s, [&] { return wakes > 0; }));
  }
  std::vector<InputItem> items;
  while (auto item = source->poll()) items.push_back(std::move(*item));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<input::TerminalEvent>(items[0]), input::TerminalEvent(input::KeyPress::character(U'a')));
  EXPECT_EQ(std::get<input::TerminalEvent>(items[1]), input::TerminalEvent(input::KeyPress::character(U'b')));
  EXPECT_EQ(source->take_sync_output_answer(), input::SyncOutputAnswer::Supported);
}

}  // namespace
}  // namespace tolvar::tui

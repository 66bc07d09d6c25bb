/*
 * Exercises a queue shared between threads: producers push, a consumer pops until the channel is
 * closed and empty, and a deadline or a stop token can end a wait early. An empty pop result
 * therefore has several causes, and the tests separate them by checking the size or is_finished(),
 * or by using the channel again.
 */
#include "platform/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvar::platform {
namespace {

using namespace std::chrono_literals;

TEST(Channel, KeepsOrderAcrossProducers) {
  Channel<int> channel;
  {
    std::jthread a([&] {
      for (int i = 0; i < 1000; ++i) channel.push(i);
    });
    std::jthread b([&] {
      for (int i = 1000; i < 2000; ++i) channel.push(i);
    });
  }
  // Both jthreads joined at the end of the block above, so no push can meet a closed channel.
  channel.close();
  // Each start value is one below its producer's first item. Only the order within one producer is
  // checked, as the two may interleave freely.
  int last_low = -1, last_high = 999, count = 0;
  while (auto item = channel.pop()) {
    int& last = *item < 1000 ? last_low : last_high;
    EXPECT_GT(*item, last);
    last = *item;
    ++count;
  }
  EXPECT_EQ(count, 2000);
  EXPECT_TRUE(channel.is_finished());
}

TEST(Channel, TimedOutPopLeavesTheQueueIntact) {
  Channel<std::string> channel;
  EXPECT_FALSE(channel.pop(Deadline::after(10ms)));
  channel.push("first");
  channel.push("second");
  std::stop_source stopped;
  stopped.request_stop();
  // A stopped or expired wait takes an available item but never loses one.
  EXPECT_EQ(channel.pop(Deadline::after(0ms)), "first");
  EXPECT_EQ(channel.size(), 1u);
  EXPECT_EQ(channel.try_pop(), "second");
  EXPECT_FALSE(channel.pop(Deadline::never(), stopped.get_token()));
  EXPECT_EQ(channel.size(), 0u);
}

TEST(Channel, StopWakesABlockedConsumer) {
  Channel<int> channel;
  std::stop_source source;
  // Starts non-empty, so the check below proves that pop returned nothing.
  std::optional<int> got = 42;
  std::jthread consumer([&] { got = channel.pop(Deadline::never(), source.get_token()); });
  source.request_stop();
  consumer.join();
  EXPECT_FALSE(got);
  channel.push(5);
  EXPECT_EQ(channel.try_pop(), 5);
}

TEST(Channel, CloseRejectsPushesButDrainsQueued) {
  Channel<int> channel;
  channel.push(1);
  channel.close();
  EXPECT_FALSE(channel.push(2));
  EXPECT_FALSE(channel.is_finished());
  EXPECT_EQ(channel.pop(), 1);
  EXPECT_FALSE(channel.pop());
  EXPECT_TRUE(channel.is_finished());
}

}  // namespace
}  // namespace tolvar::platform

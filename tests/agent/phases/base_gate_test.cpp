/*
 * Exercises the first-come, first-served semaphore, the shared base gate and the environment
 * variable that sets how many may run at once. The semaphore tests take a permit on the test
 * thread, park other threads in a blocking acquire, and read the waiting count to learn that those
 * threads are queued before releasing anything. A permit is an optional-like handle: resetting it
 * or letting it go out of scope gives the slot back, which the available count then shows.
 */
#include "agent/phases/base_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "phases_test_support.hpp"
#include "support/eventually.hpp"

namespace tolvar::agent::phases {
namespace {

using testing::ScopedEnv;
using namespace std::chrono_literals;

// Waits (bounded) until `sem` has `count` queued waiters.
void await_waiters(const FifoSemaphore& sem, std::size_t count) {
  // The poll stops at `count` or more, and the exact check after it catches a surplus waiter. A
  // failed ASSERT here leaves only this helper, and the calling test goes on.
  test_support::eventually([&] { return sem.waiting() >= count; });
  ASSERT_EQ(sem.waiting(), count);
}

TEST(BaseConcurrency, ReadsTheVariable) {
  // Whitespace around a number is dropped, but "4x" is refused whole and gives 1. The twenty-digit
  // value is too large for 64 bits and also gives 1, while 3000000000000000000 fits and is cut to
  // kMaxBaseConcurrency.
  const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> cases{
      {std::nullopt, 1}, {"", 1},  {"0", 1},         {"-1", 1}, {"abc", 1}, {"4x", 1}, {"99999999999999999999", 1},
      {" 3 ", 3},        {"+2", 2}, {"\t7\n", 7},    {"+", 1},  {"3000000000000000000", kMaxBaseConcurrency}};
  for (const auto& [value, expected] : cases) {
    ScopedEnv env("TOLVAR_BASE_CONCURRENCY", value);
    EXPECT_EQ(base_concurrency(), expected) << value.value_or("<unset>");
  }
}

TEST(FifoSemaphore, SecondAcquireWaitsForTheFirstPermit) {
  FifoSemaphore sem(1);
  auto first = sem.acquire();
  ASSERT_TRUE(first);
  std::atomic<bool> got{false};
  std::jthread waiter([&] {
    auto permit = sem.acquire();
    got = permit.has_value();
  });
  // Without this wait the next check could pass merely because the thread had not started yet.
  await_waiters(sem, 1);
  EXPECT_FALSE(got.load());
  first.reset();
  waiter.join();
  EXPECT_TRUE(got.load());
  // The waiter's permit dies at the end of its lambda, so it is back by the time join returns.
  EXPECT_EQ(sem.available(), 1u);
}

TEST(FifoSemaphore, WaitersAreServedInArrivalOrder) {
  FifoSemaphore sem(1);
  auto held = sem.acquire();
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      auto permit = sem.acquire();
      // The permit is still held here, so with a single permit the pushes happen in the order the
      // permits were granted.
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    // Each thread must be queued before the next one starts (one waiter after i = 0, two after i =
    // 1), or the scheduler would decide the arrival order.
    await_waiters(sem, static_cast<std::size_t>(i) + 1);
  }
  held.reset();
  waiters.clear();  // joins
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sem.available(), 1u);
}

TEST(FifoSemaphore, TryAcquireNeverWaitsNorJumpsTheQueue) {
  FifoSemaphore sem(1);
  auto held = sem.try_acquire();
  ASSERT_TRUE(held);
  EXPECT_FALSE(sem.try_acquire());
  std::atomic<bool> got{false};
  std::jthread waiter([&] { got = sem.acquire().has_value(); });
  await_waiters(sem, 1);
  EXPECT_FALSE(sem.try_acquire());
  // Still 1: the refused try did not put itself in the queue.
  EXPECT_EQ(sem.waiting(), 1u);
  held.reset();
  waiter.join();
  EXPECT_TRUE(got.load());
  // Free again and nobody waiting: a try succeeds.
  EXPECT_TRUE(sem.try_acquire());
}

TEST(FifoSemaphore, CancelledWaiterHoldsNoPermitAndKeepsOthersInOrder) {
  FifoSemaphore sem(1);
  auto held = sem.acquire();
  std::stop_source cancel;
  std::atomic<int> cancelled_result{-1};
  std::jthread cancelled([&] { cancelled_result = sem.acquire(cancel.get_token()).has_value() ? 1 : 0; });
  await_waiters(sem, 1);
  std::atomic<bool> second_got{false};
  std::jthread second([&] { second_got = sem.acquire().has_value(); });
  await_waiters(sem, 2);

  cancel.request_stop();
  cancelled.join();
  EXPECT_EQ(cancelled_result.load(), 0);
  // The count falls from 2 to 1, so the cancelled waiter left the queue, and the thread behind it
  // keeps its place.
  EXPECT_EQ(sem.waiting(), 1u);
  EXPECT_EQ(sem.available(), 0u);  // still held by `held`

  held.reset();
  second.join();
  EXPECT_TRUE(second_got.load());
  EXPECT_EQ(sem.available(), 1u);
}

TEST(FifoSemaphore, PermitDroppedByACancelledHolderIsReturned) {
  FifoSemaphore sem(1);
  std::atomic<bool> holding{false};
  {
    std::jthread holder([&](std::stop_token stop) {
      auto permit = sem.acquire();
      holding = true;
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    });
    test_support::eventually([&] { return holding.load(); });
    EXPECT_EQ(sem.available(), 0u);
  }  // the jthread requests stop and joins: the task is cancelled
  EXPECT_EQ(sem.available(), 1u);
  EXPECT_TRUE(sem.try_acquire());
}

TEST(FifoSemaphore, NPermitsLetNRunAtOnce) {
  FifoSemaphore sem(2);
  auto a = sem.try_acquire();
  auto b = sem.try_acquire();
  EXPECT_TRUE(a && b);
  EXPECT_FALSE(sem.try_acquire());
  a.reset();
  EXPECT_TRUE(sem.try_acquire());
}

TEST(BaseGate, BoundIsFixedAtFirstUse) {
  // Reading the capacity first makes sure the gate exists before the variable changes. The bound
  // depends on the environment the tests run in, so the refused second slot is checked only when
  // it is 1.
  const std::uint64_t bound = base_gate().capacity();
  ScopedEnv env("TOLVAR_BASE_CONCURRENCY", std::to_string(bound + 5));
  EXPECT_EQ(base_gate().capacity(), bound);
  auto slot = acquire_base_slot();
  ASSERT_TRUE(slot);
  if (bound == 1) {
    EXPECT_FALSE(try_acquire_base_slot());
  }
}

}  // namespace
}  // namespace tolvar::agent::phases

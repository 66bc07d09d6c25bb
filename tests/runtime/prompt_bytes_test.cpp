#include "runtime/prompt_bytes.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvar::runtime {
namespace {

TEST(PromptBytes, EachKindAddsToItsOwnCountAndTheTotal) {
  const auto tally = std::make_shared<PromptTally>();
  count_prompt(tally, PromptKind::Turn, 120);
  count_prompt(tally, PromptKind::Fork, 30);
  count_prompt(tally, PromptKind::Fork, 5);
  count_prompt(tally, PromptKind::SingleShot, 7);
  EXPECT_EQ(tally->sent(), (PromptBytes{120, 35, 7}));
  EXPECT_EQ(tally->sent().total(), 162u);
}

TEST(PromptBytes, CountsFromManyThreadsAreNotLost) {
  const auto tally = std::make_shared<PromptTally>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([tally] {
      for (int i = 0; i < 1000; ++i) count_prompt(tally, PromptKind::Fork, 3);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(tally->sent().forks, 12000u);
}

TEST(PromptBytes, SinceNeverWrapsBelowZero) {
  const PromptBytes later{1, 2, 3};
  EXPECT_EQ(later.since(PromptBytes{5, 2, 9}), (PromptBytes{0, 0, 0}));
}

// A send counts against the scope held on its own thread: an inner scope
// takes over and gives the outer one back; another thread, holding none,
// counts nowhere, even while this one holds a scope.
TEST(PromptBytes, AScopeCountsOnlyTheSendsOfItsOwnThread) {
  const auto outer = std::make_shared<PromptTally>();
  const auto inner = std::make_shared<PromptTally>();
  EXPECT_EQ(current_prompt_tally(), nullptr);
  count_prompt(PromptKind::Turn, 1000);  // no build: counted nowhere, and no crash
  {
    const PromptTallyScope scope(outer);
    count_prompt(PromptKind::Turn, 10);
    {
      const PromptTallyScope nested(inner);
      EXPECT_EQ(current_prompt_tally(), inner);
      count_prompt(PromptKind::SingleShot, 4);
    }
    EXPECT_EQ(current_prompt_tally(), outer);
    std::thread beside([] {
      EXPECT_EQ(current_prompt_tally(), nullptr);
      count_prompt(PromptKind::Turn, 500);
    });
    beside.join();
    count_prompt(PromptKind::Fork, 2);
  }
  EXPECT_EQ(current_prompt_tally(), nullptr);
  EXPECT_EQ(outer->sent(), (PromptBytes{10, 2, 0}));
  EXPECT_EQ(inner->sent(), (PromptBytes{0, 0, 4}));
}

}  // namespace
}  // namespace tolvar::runtime

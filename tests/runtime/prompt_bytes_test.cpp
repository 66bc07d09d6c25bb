#include "runtime/prompt_bytes.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvar::runtime {
namespace {

TEST(PromptBytes, EachKindAddsToItsOwnCountAndTheTotal) {
  const PromptBytes before = prompt_bytes_sent();
  count_prompt(PromptKind::Turn, 120);
  count_prompt(PromptKind::Fork, 30);
  count_prompt(PromptKind::Fork, 5);
  count_prompt(PromptKind::SingleShot, 7);
  const PromptBytes sent = prompt_bytes_sent().since(before);
  EXPECT_EQ(sent, (PromptBytes{120, 35, 7}));
  EXPECT_EQ(sent.total(), 162u);
}

TEST(PromptBytes, CountsFromManyThreadsAreNotLost) {
  const PromptBytes before = prompt_bytes_sent();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) count_prompt(PromptKind::Fork, 3);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(prompt_bytes_sent().since(before).forks, 12000u);
}

TEST(PromptBytes, SinceNeverWrapsBelowZero) {
  const PromptBytes later{1, 2, 3};
  EXPECT_EQ(later.since(PromptBytes{5, 2, 9}), (PromptBytes{0, 0, 0}));
}

}  // namespace
}  // namespace tolvar::runtime

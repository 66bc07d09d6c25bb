#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/parallel_for.hpp"

namespace tolvar::platform {
namespace {

TEST(ParallelFor, RunsEveryJobOnceWhateverTheWorkerCount) {
  for (std::size_t workers : {1u, 2u, 7u, 64u}) {
    std::vector<std::atomic<int>> runs(1000);
    parallel_for(runs.size(), workers, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "job " << i << ", " << workers;
  }
  parallel_for(0, 4, [](std::size_t) { FAIL() << "no job to run"; });
}

// A process held to some cores (taskset, a container's cpuset) gets one
// worker per core it may use, not one per core of the machine.
TEST(WorkerCount, FollowsTheCoresTheProcessMayUse) {
  std::size_t cores = 0;
  std::size_t workers = 0;
  std::thread pinned([&] {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    cores = usable_cores();
    workers = worker_count(100);
  });
  pinned.join();
  EXPECT_EQ(cores, 1u);
  EXPECT_EQ(workers, 1u);
  EXPECT_GE(usable_cores(), 1u);
  EXPECT_EQ(worker_count(3, 2), std::min<std::size_t>(2, usable_cores()));
}

TEST(ParallelFor, UsesSeveralThreadsWhenAsked) {
  std::mutex m;
  std::set<std::thread::id> seen;
  std::atomic<int> waiting{0};
  // Each of the first two jobs waits until both have started, which only
  // happens when two threads run them.
  parallel_for(2, 2, [&](std::size_t) {
    {
      const std::lock_guard lock(m);
      seen.insert(std::this_thread::get_id());
    }
    waiting.fetch_add(1);
    while (waiting.load() < 2) std::this_thread::yield();
  });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ParallelFor, RethrowsTheFirstFailureAfterAllThreadsStop) {
  EXPECT_THROW(parallel_for(1000, 4,
                            [](std::size_t i) {
                              if (i == 3) throw std::runtime_error("job 3");
                            }),
               std::runtime_error);
  // On one worker the order is fixed: the jobs after the failure never start.
  std::atomic<int> started{0};
  EXPECT_THROW(parallel_for(1000, 1,
                            [&](std::size_t i) {
                              started.fetch_add(1);
                              if (i == 3) throw std::runtime_error("job 3");
                            }),
               std::runtime_error);
  EXPECT_EQ(started.load(), 4);
}

TEST(WorkerCount, BoundedByJobsAndCap) {
  EXPECT_EQ(worker_count(0), 1u);
  EXPECT_EQ(worker_count(1), 1u);
  EXPECT_LE(worker_count(1000, 3), 3u);
  EXPECT_GE(worker_count(1000, 3), 1u);
}

}  // namespace
}  // namespace tolvar::platform

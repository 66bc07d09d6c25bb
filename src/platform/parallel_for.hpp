#pragma once

// Running independent jobs on a bounded pool of threads. The caller keeps the
// results in a vector indexed by job, so what it reports afterwards is in job
// order and never depends on which thread finished first.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cores.hpp"

namespace tolvar::platform {

// The number of workers for `jobs` jobs: one per core the process may use, at
// most `cap`, never more than there are jobs, at least one.
inline std::size_t worker_count(std::size_t jobs, std::size_t cap = 16) {
  const std::size_t cores = usable_cores();
  return std::max<std::size_t>(1, std::min({cores, cap, jobs}));
}

// Calls `job(i)` once for every i in [0, jobs), on `workers` threads (the
// calling thread included). Jobs are handed out one at a time, so a slow job
// never holds up a queue behind it. The first exception a job throws is
// rethrown here after every thread has stopped; the jobs not yet started
// are skipped.
template <class Job>
void parallel_for(std::size_t jobs, std::size_t workers, Job&& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= jobs || failed.load(std::memory_order_relaxed)) return;
      try {
        job(i);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    const std::size_t wanted = std::min(workers, jobs);
    const std::size_t extra = wanted > 1 ? wanted - 1 : 0;
    threads.reserve(extra);
    for (std::size_t t = 0; t < extra; ++t) threads.emplace_back(work);
    work();
  }  // the jthreads join here
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace tolvar::platform

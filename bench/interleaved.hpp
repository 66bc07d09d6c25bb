#pragma once

// A candidate timed beside its baseline: in each iteration the baseline runs,
// then the candidate, so both see the same load. The iteration's time is the
// candidate's; the counters are the mean microseconds of each, under the
// names given, and `ratio`, candidate / baseline.

#include <benchmark/benchmark.h>

#include <string>

namespace tolvar::bench_interleaved {

// `baseline` and `candidate` each run once and return their microseconds.
template <class Baseline, class Candidate>
void run(benchmark::State& state, const std::string& baseline_name, const std::string& candidate_name,
         const Baseline& baseline, const Candidate& candidate) {
  double baseline_total = 0;
  double candidate_total = 0;
  for (auto _ : state) {
    baseline_total += baseline();
    const double us = candidate();
    candidate_total += us;
    state.SetIterationTime(us / 1e6);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters[baseline_name] = baseline_total / n;
  state.counters[candidate_name] = candidate_total / n;
  state.counters["ratio"] = candidate_total / baseline_total;
}

}  // namespace tolvar::bench_interleaved

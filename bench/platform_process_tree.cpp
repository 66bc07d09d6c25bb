// Finding a small tree below a child (the dev server's shape: a shell, its
// server and one grandchild) while the machine holds 0, 300 and 1,000 other
// processes, from the kernel's child links against a scan of every process's
// parent, interleaved in each iteration. A tree's end should cost what the
// tree holds, not what the machine runs: `linked_us` stays flat across the
// crowd while `scan_us` grows. Counters: `linked_us`, `scan_us`, the mean of
// each look; `ratio`, linked / scan.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "interleaved.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"

namespace {

using tolvar::platform::Child;
using tolvar::platform::SpawnOptions;
using tolvar::platform::Stdio;

SpawnOptions quiet_sh(std::string script) {
  SpawnOptions options;
  options.program = "sh";
  options.args = {"-c", std::move(script)};
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Null;
  options.stderr_mode = Stdio::Null;
  return options;
}

template <class Look>
double look_us(const Look& look) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(look());
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_TreeLook(benchmark::State& state) {
  const auto crowd = static_cast<std::size_t>(state.range(0));
  // The crowd: sleepers that are nobody's descendant of interest.
  std::vector<Child> others;
  others.reserve(crowd / 50 + 1);
  for (std::size_t made = 0; made < crowd; made += 50)
    others.push_back(Child::spawn(quiet_sh("for i in $(seq 50); do sleep 300 & done; wait")));
  Child tree = Child::spawn(quiet_sh("sh -c 'sleep 300 & wait' & sleep 300 & wait"));
  // Up once both sleepers of the tree are there.
  while (tolvar::platform::descendants_by_full_scan(tree.pid()).size() < 3) std::this_thread::yield();
  const pid_t root = tree.pid();
  tolvar::bench_interleaved::run(
      state, "scan_us", "linked_us",
      [&] { return look_us([&] { return tolvar::platform::descendants_by_full_scan(root); }); },
      [&] { return look_us([&] { return tolvar::platform::descendants_of(root); }); });
  tolvar::platform::kill_process_tree(tree);
  for (Child& other : others) tolvar::platform::kill_process_tree(other);
}
BENCHMARK(BM_TreeLook)->ArgName("crowd")->Arg(0)->Arg(300)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

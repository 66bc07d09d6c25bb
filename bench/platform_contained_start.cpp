// The start of a contained child (below its keeper, with or without the
// kernel floor) from a process holding 0, 256 and 1024 MiB of touched memory,
// against a posix_spawn start of the same program from the same process,
// interleaved in each iteration. The start should cost the same whatever the
// parent holds: `ratio` (contained / posix_spawn) stays flat across the held
// sizes. Counters: `posix_spawn_us` and `contained_us`, the mean of each
// start up to the program's end and its reaping; `ratio`, their quotient.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "interleaved.hpp"
#include "platform/process.hpp"
#include "platform/read_only_floor.hpp"
#include "support/temp_dir.hpp"

namespace {

using tolvar::platform::Child;
using tolvar::platform::SpawnOptions;
using tolvar::platform::Stdio;

enum Kind : int { kKeeperAlone = 0, kKernelFloor = 1 };

// Memory the process holds and has touched, as a long session's does.
std::vector<char>& held(std::size_t bytes) {
  static std::vector<char> memory;
  if (memory.size() != bytes) {
    memory.assign(bytes, 0);
    for (std::size_t i = 0; i < memory.size(); i += 4096) memory[i] = 1;
  }
  return memory;
}

SpawnOptions true_program() {
  SpawnOptions options;
  options.program = "/bin/true";
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Null;
  options.stderr_mode = Stdio::Null;
  return options;
}

double run_us(const SpawnOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  Child child = Child::spawn(options);
  benchmark::DoNotOptimize(child.wait());
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_ContainedStart(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto mib = static_cast<std::size_t>(state.range(1));
  benchmark::DoNotOptimize(held(mib << 20).data());
  tolvar::test_support::TempDir dir;
  const SpawnOptions plain = true_program();
  SpawnOptions contained = true_program();
  contained.contained = true;
  if (kind == kKernelFloor) {
    if (!tolvar::platform::kernel_floor_support().available) {
      state.SkipWithError(tolvar::platform::kernel_floor_support().reason().c_str());
      return;
    }
    tolvar::platform::ReadOnlyFloor floor;
    floor.paths.emplace_back(dir.path(), false);
    contained.floor = floor;
  }
  tolvar::bench_interleaved::run(state, "posix_spawn_us", "contained_us", [&] { return run_us(plain); },
                                 [&] { return run_us(contained); });
}
BENCHMARK(BM_ContainedStart)
    ->ArgNames({"floor", "held_mib"})
    ->ArgsProduct({{kKeeperAlone, kKernelFloor}, {0, 256, 1024}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

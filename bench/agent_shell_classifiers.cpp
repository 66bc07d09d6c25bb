// The destructive-command check and the command-risk classes on long command
// lines: a long here-document and a long `;`-separated line, at 64 KB,
// 256 KB and 1 MB. Both read the line once through the shared normaliser,
// so the time per byte stays flat as the line grows (see the BigO rows).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "agent/state/reversibility.hpp"
#include "governance/shell_check.hpp"

namespace {

// `unit` repeated until the text is at least `bytes` long.
std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// A script written through a here-document whose lines look like commands:
// every line holds verbs at command position, substitutions and paths.
std::string heredoc_command(std::size_t bytes) {
  return "cat > setup.sh <<EOF\n" +
         repeat_to("rm -rf build && echo $(date) | tee -a log; cd .. ; find . -name x -delete\n", bytes) + "EOF\n";
}

// One long line of short commands.
std::string semicolon_line(std::size_t bytes) {
  return repeat_to("echo a; rm -f x; git status; cd sub && ls -la | grep \"a b\"; ", bytes);
}

// The same here-document fed to a shell: every line is read as a command one level down.
std::string heredoc_to_shell(std::size_t bytes) {
  return "sh <<'EOF'\n" + repeat_to("mv a b; cp -r src dst; sed -i s/x/y/ f; git add -A\n", bytes) + "EOF\n";
}

template <std::string (*Make)(std::size_t)>
void BM_Check(benchmark::State& state) {
  const std::string command = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::governance::check_destructive_command(command));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(command.size()));
  state.SetComplexityN(static_cast<int64_t>(command.size()));
}

template <std::string (*Make)(std::size_t)>
void BM_Reversibility(benchmark::State& state) {
  const std::string command = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::agent::state::reversibility_class(command, ""));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(command.size()));
  state.SetComplexityN(static_cast<int64_t>(command.size()));
}

constexpr int64_t k64K = 64 << 10;
constexpr int64_t k1M = 1 << 20;

BENCHMARK(BM_Check<heredoc_command>)->RangeMultiplier(4)->Range(k64K, k1M)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Reversibility<heredoc_command>)->RangeMultiplier(4)->Range(k64K, k1M)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Check<semicolon_line>)->RangeMultiplier(4)->Range(k64K, k1M)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Reversibility<semicolon_line>)->RangeMultiplier(4)->Range(k64K, k1M)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Check<heredoc_to_shell>)->RangeMultiplier(4)->Range(k64K, k1M)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Reversibility<heredoc_to_shell>)->RangeMultiplier(4)->Range(k64K, k1M)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

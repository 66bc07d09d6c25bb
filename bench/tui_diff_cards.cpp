// The edit diff card on large edits: 2,000 lines against 2,000 lines with
// every tenth line edited (hunks, pairing, word marks), with the file
// rewritten whole (no line in common), with the lines interleaved so that
// half survive, a new file written whole, and lines from a tiny alphabet
// in unrelated orders; then the word marks of one
// very long edited line. Target: at most 30 ms for the 2,000-line cases.
// Each case reports the process's peak resident size ("peak_rss_mb") after
// it ran, so a memory blow-up on one case shows in its row.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "tui/app/diff_cards.hpp"

namespace {

using tolvar::tui::App;
using tolvar::tui::push_edit_diff;

constexpr int kLines = 2000;

std::string code_line(int i, const char* variant) {
  return "  const value" + std::to_string(i) + " = compute(" + variant + ", items[" + std::to_string(i) +
         "], options.threshold);\n";
}

std::string file_of(int lines, const char* variant, int edit_every = 0, const char* edited = "") {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    const bool edit = edit_every > 0 && i % edit_every == 0;
    out += code_line(i, edit ? edited : variant);
  }
  return out;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_diff(benchmark::State& state, const std::string& before, const std::string& after) {
  for (auto _ : state) {
    App app;
    push_edit_diff(app, "src/big.ts", before, after);
    benchmark::DoNotOptimize(app.transcript);
  }
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_EveryTenthLineEdited(benchmark::State& state) {
  run_diff(state, file_of(kLines, "alpha"), file_of(kLines, "alpha", 10, "beta"));
}
BENCHMARK(BM_EveryTenthLineEdited)->Unit(benchmark::kMillisecond);

void BM_WholeFileRewritten(benchmark::State& state) {
  run_diff(state, file_of(kLines, "alpha"), file_of(kLines, "omega"));
}
BENCHMARK(BM_WholeFileRewritten)->Unit(benchmark::kMillisecond);

void BM_HalfTheLinesSurvive(benchmark::State& state) {
  run_diff(state, file_of(kLines, "alpha"), file_of(kLines, "alpha", 2, "gamma"));
}
BENCHMARK(BM_HalfTheLinesSurvive)->Unit(benchmark::kMillisecond);

void BM_NewFileWritten(benchmark::State& state) { run_diff(state, "", file_of(kLines, "alpha")); }
BENCHMARK(BM_NewFileWritten)->Unit(benchmark::kMillisecond);

// Lines drawn from a tiny alphabet ("}", "", "return;") on both sides, in
// unrelated orders: every line has partners, the worst case for the search.
void BM_RepetitiveLines(benchmark::State& state) {
  static constexpr const char* kAlphabet[] = {"}\n", "\n", "  return;\n"};
  std::string before;
  std::string after;
  unsigned seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < kLines; ++i) before += kAlphabet[next() % 3];
  for (int i = 0; i < kLines; ++i) after += kAlphabet[next() % 3];
  run_diff(state, before, after);
}
BENCHMARK(BM_RepetitiveLines)->Unit(benchmark::kMillisecond);

// One minified line of 20,000 words in which every fifth word changes.
void BM_LongLineWordMarks(benchmark::State& state) {
  std::string before;
  std::string after;
  for (int i = 0; i < 20000; ++i) {
    before += "w" + std::to_string(i) + " ";
    after += (i % 5 == 0 ? "x" : "w") + std::to_string(i) + " ";
  }
  run_diff(state, before + "\n", after + "\n");
}
BENCHMARK(BM_LongLineWordMarks)->Unit(benchmark::kMillisecond);

}  // namespace

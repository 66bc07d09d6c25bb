// Masking of audit texts runs on every audited command, and a command can be
// megabytes long (a here-document, a generated script). Its cost must grow
// linearly with the length: each case runs at several sizes and reports the
// fitted complexity.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "governance/audit_mask.hpp"

namespace {

using tolvar::governance::mask_audit_text;

std::string repeated(const std::string& piece, std::int64_t size) {
  std::string out;
  out.reserve(static_cast<std::size_t>(size) + piece.size());
  while (static_cast<std::int64_t>(out.size()) < size) out += piece;
  return out;
}

void run_mask(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto masked = mask_audit_text(text);
    benchmark::DoNotOptimize(masked);
  }
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// A long shell script: assignments, options, URLs and plain commands.
void BM_MaskShellScript(benchmark::State& state) {
  const std::string text = repeated(
      "export DB_PASSWORD=pw1 PORT=3000 && mysql -uroot -pS3cret shop -e 'select 1'; "
      "curl -u alice:pw2 -H \"Authorization: Bearer tk\" 'https://api.local/v1?api_key=k&page=2' "
      "https://bob:pw3@git.local/r.git; npm run build --workspace=web | tee build.log\n",
      state.range(0));
  run_mask(state, text);
}

// One line, no line break, full of key words that each start a value search.
void BM_MaskKeyWordsOnOneLine(benchmark::State& state) {
  const std::string text = repeated("secret=api_key=token: --token x postgres://db:5432/a ", state.range(0));
  run_mask(state, text);
}

// A quote opened at the start and never closed, then many options.
void BM_MaskUnclosedQuote(benchmark::State& state) {
  const std::string text = "echo 'it" + repeated(" --password p -pX -u a:b \"Authorization: x", state.range(0));
  run_mask(state, text);
}

// Many URLs in one word, each without user-info.
void BM_MaskUrlsInOneWord(benchmark::State& state) {
  const std::string text = repeated("https://u:x/y?next=", state.range(0));
  run_mask(state, text);
}

BENCHMARK(BM_MaskShellScript)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskKeyWordsOnOneLine)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskUnclosedQuote)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskUrlsInOneWord)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

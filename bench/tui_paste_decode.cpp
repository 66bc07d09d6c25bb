// An 8 MiB bracketed paste of short lines through the terminal input reader,
// fed in the 64 KiB chunks a tty read gives: tokenized, decoded and handed
// over as one paste (target: at most 40 ms per paste). A second case pastes
// 9 MiB, so the reader also swallows the part past the cap.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "tui/input/reader.hpp"

namespace {

using namespace tolvar::tui::input;

std::string paste_stream(std::size_t size) {
  std::string stream = "\x1b[200~";
  while (stream.size() < size) stream += "const value = compute(\"item\", 42); // note\n";
  stream += "\x1b[201~";
  return stream;
}

void BM_PasteDecode(benchmark::State& state) {
  const std::string stream = paste_stream(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t kChunk = 64 * 1024;
  const auto now = std::chrono::steady_clock::now();
  std::size_t pasted = 0;
  for (auto _ : state) {
    InputReader reader;
    std::vector<TerminalEvent> events;
    for (std::size_t at = 0; at < stream.size(); at += kChunk)
      reader.feed_bytes(std::string_view(stream).substr(at, kChunk), false, now, events);
    if (events.size() != 1 || !std::holds_alternative<Paste>(events.front())) {
      state.SkipWithError("not one paste");
      break;
    }
    pasted = std::get<Paste>(events.front()).text.size();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
  state.counters["pasted_bytes"] = static_cast<double>(pasted);
}
BENCHMARK(BM_PasteDecode)->Arg(PASTE_BUF_CAP - 64)->Arg(9 * 1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

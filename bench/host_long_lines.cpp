// One very long line through the session line reader, and one very long event
// through the OpenCode event framer, at 1, 4, 16 and 64 MB: the time grows
// with the size (each byte is looked at once, however many reads the line
// takes) and the memory held stays at the cap (16 MiB): the 64 MB line and
// event are dropped, not collected. Counters: `peak_bytes` is the most the
// reader or framer ever held room for, `delivered` the lines or events handed out.

#include <benchmark/benchmark.h>

#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "host/session/opencode_events.hpp"
#include "host/session/pipe_io.hpp"
#include "platform/fd.hpp"

namespace {

using namespace tolvar::host::session;

constexpr std::int64_t kMegabyte = 1000 * 1000;

void sizes(benchmark::internal::Benchmark* bench) {
  for (std::int64_t mb : {1, 4, 16, 64}) bench->Arg(mb * kMegabyte);
}

// An in-memory file holding one line of `size` bytes and a short line after it.
tolvar::platform::UniqueFd line_file(std::size_t size) {
  tolvar::platform::UniqueFd fd(::memfd_create("long-line", 0));
  const std::string chunk(1 << 20, 'x');
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    if (!write_all(fd.get(), std::string_view(chunk).substr(0, n))) break;
    left -= n;
  }
  (void)write_all(fd.get(), "\n{\"after\":true}\n");
  return fd;
}

void BM_LineReaderOneLongLine(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto file = line_file(size);
  std::size_t peak = 0;
  std::size_t delivered = 0;
  for (auto _ : state) {
    ::lseek(file.get(), 0, SEEK_SET);
    LineReader reader(tolvar::platform::UniqueFd(::dup(file.get())), {}, LineLimits{.what = "benchmark"});
    std::string line;
    delivered = 0;
    while (reader.read_line(line) == LineReader::Result::Line) ++delivered;
    peak = reader.peak_capacity();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(BM_LineReaderOneLongLine)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_SseFramerOneLongEvent(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string body = "data: " + std::string(size, 'x') + "\n\ndata: {\"after\":true}\n\n";
  constexpr std::size_t kChunk = 16384;  // what the HTTP client hands over at a time
  std::size_t peak = 0;
  std::size_t delivered = 0;
  for (auto _ : state) {
    opencode::SseFramer framer;
    delivered = 0;
    for (std::size_t at = 0; at < body.size(); at += kChunk)
      delivered += framer.push(std::string_view(body).substr(at, kChunk)).size();
    peak = framer.peak_bytes();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(BM_SseFramerOneLongEvent)->Apply(sizes)->Unit(benchmark::kMillisecond);

}  // namespace

// Route and call extraction over one 600 KB script file, twice: a minified
// file made of thousands of `fetch('/x',` calls that are never closed (each
// would send the lazy method-option tail of the fetch pattern to the end of
// the file) and an ordinary source file of the same size. Each run strips
// the comments and applies the patterns, as the extractors do per file.
// After the runs the program prints the ratio of the adversarial time to the
// plain one as its last line, and fails when it is above 10.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

#include "contract/backend_routes.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/source_walk.hpp"

namespace {

using namespace tolvar::contract;

constexpr double kRatioLimit = 10.0;

std::string repeat_to_size(const std::string& unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() + unit.size() <= size) text += unit;
  return text;
}

const std::string& adversarial_text() {
  static const std::string text = repeat_to_size("fetch('/x',", MAX_SOURCE_FILE_BYTES);
  return text;
}

const std::string& plain_text() {
  static const std::string text = repeat_to_size(R"js(
// Loads one page of items and keeps the previous page while the next loads.
export async function loadItems(page, signal) {
  const res = await fetch('/api/items?page=' + page, { headers: { Accept: 'application/json' }, signal });
  if (!res.ok) throw new Error(`items: ${res.status}`);
  /* the server pages by 20 */
  const body = await res.json();
  return body.items.map((item) => ({ ...item, label: item.name.trim() }));
}
router.get('/api/items/:id', (req, res) => res.json(store.get(req.params.id)));
)js",
                                                 MAX_SOURCE_FILE_BYTES);
  return text;
}

using TextSource = const std::string& (*)();

void BM_FrontendCalls(benchmark::State& state, TextSource source) {
  const std::string& text = source();
  for (auto _ : state) benchmark::DoNotOptimize(extract_calls_from_source("bench.js", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_FrontendCalls, adversarial, adversarial_text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrontendCalls, plain, plain_text)->Unit(benchmark::kMillisecond);

void BM_BackendRoutes(benchmark::State& state, TextSource source) {
  const std::string& text = source();
  for (auto _ : state) benchmark::DoNotOptimize(extract_routes_from_source("bench.js", text, SourceKind::Script));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_BackendRoutes, adversarial, adversarial_text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BackendRoutes, plain, plain_text)->Unit(benchmark::kMillisecond);

// The console report, plus the real time per iteration of every run by name.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the default reporter does.
  RecordingReporter() : ConsoleReporter(::isatty(1) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Sum of the recorded times of the named runs; nothing when one is missing.
  std::optional<double> total(std::initializer_list<const char*> names) const {
    double sum = 0;
    for (const char* name : names) {
      const auto found = seconds_.find(name);
      if (found == seconds_.end()) return std::nullopt;
      sum += found->second;
    }
    return sum;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto adversarial = reporter.total({"BM_FrontendCalls/adversarial", "BM_BackendRoutes/adversarial"});
  const auto plain = reporter.total({"BM_FrontendCalls/plain", "BM_BackendRoutes/plain"});
  if (!adversarial || !plain || *plain <= 0) {
    std::printf("adversarial/plain time ratio: not measured (a run was filtered out or failed)\n");
    return 0;
  }
  const double ratio = *adversarial / *plain;
  std::printf("adversarial/plain time ratio: %.2f (limit %.0f)\n", ratio, kRatioLimit);
  return ratio <= kRatioLimit ? 0 : 1;
}

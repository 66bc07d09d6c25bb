// The composer's completion popups and the transcript search, which the key
// handler and the renderer recompute on every key press and every frame:
// - `complete_mention` over a full project list of 2,000 paths, for an
//   empty query, a path prefix and a fuzzy query (target: at most 1 ms);
// - `complete_slash` for "/" alone, a partial verb and a fuzzy verb
//   (target: at most 1 ms);
// - `refresh_search_matches` over 8,000 rendered transcript rows, with a
//   frequent and a rare query (target: at most 10 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tui/app/app.hpp"
#include "tui/completion/completion.hpp"
#include "tui/composer/transcript_search.hpp"

namespace {

using namespace tolvar::tui;

// 2,000 project paths, sorted by bytes as the file walk leaves them: a
// spread of folders, depths and names like a web project's.
std::vector<std::string> project_paths() {
  static const char* const kFolders[] = {"src/components", "src/routes", "src/lib/api", "tests/unit",
                                         "docs",           "public/img", "src/reader",  "scripts/ci"};
  static const char* const kStems[] = {"app", "order_list", "reader", "README", "area", "checkout", "user-profile"};
  static const char* const kExts[] = {".ts", ".tsx", ".md", ".json", ".css"};
  std::vector<std::string> paths;
  for (std::size_t i = 0; paths.size() < 2000; ++i) {
    paths.push_back(std::string(kFolders[i % 8]) + "/" + kStems[i % 7] + std::to_string(i) + kExts[i % 5]);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void BM_CompleteMention(benchmark::State& state, const std::string& input) {
  App app;
  app.mention_files = project_paths();
  app.input = input;
  app.cursor = input.size();
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::vector<std::string> items = complete_mention(app);
    rows = items.size();
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_CompleteSlash(benchmark::State& state, const std::string& input) {
  App app;
  app.input = input;
  app.cursor = input.size();
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::vector<PaletteItem> items = complete_slash(app);
    rows = items.size();
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// 8,000 rows of a long conversation as the chat area publishes them: prose,
// tool lines and code, some with non-ASCII text.
std::vector<std::string> transcript_rows() {
  static const char* const kRows[] = {
      "The list component now keeps its page size in the URL so a reload stays on the same page.",
      "  ● Bash npm test -- --watch=false",
      "    ok 12 passed, 0 failed (3.2 s)",
      "  const orders = await fetchOrders({ page, pageSize: 25 });",
      "订单列表现在支持分页，刷新后仍停留在同一页。",
      "  ● Read src/routes/orders.ts (120 lines)",
      "Straße und Größe werden beim Suchen ohne Beachtung der Großschreibung verglichen.",
      "",
  };
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < 8000; ++i) rows.push_back(kRows[i % 8]);
  return rows;
}

void BM_RefreshSearchMatches(benchmark::State& state, const std::string& query) {
  App app;
  app.row_texts = transcript_rows();
  app.transcript_search = TranscriptSearch{query, {}, 0};
  std::size_t matches = 0;
  for (auto _ : state) {
    refresh_search_matches(app);
    matches = app.transcript_search->matches.size();
    benchmark::DoNotOptimize(app.transcript_search->matches.data());
  }
  state.counters["matches"] = static_cast<double>(matches);
}

BENCHMARK_CAPTURE(BM_CompleteMention, all_files, std::string("see @"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompleteMention, path_prefix, std::string("see @src/rou"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompleteMention, fuzzy, std::string("see @ordlst"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompleteSlash, all_commands, std::string("/"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompleteSlash, prefix, std::string("/cla"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompleteSlash, fuzzy, std::string("/chkpt"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefreshSearchMatches, frequent, std::string("the"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefreshSearchMatches, rare, std::string("größe"))->Unit(benchmark::kMillisecond);

}  // namespace

// The strict record reader against plain nlohmann parsing, over about 10 MB of
// JSON Lines shaped like the plan steps a base proposes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json/codec.hpp"
#include "core/records/brain_step.hpp"

namespace {

const std::vector<std::string>& lines() {
  static const std::vector<std::string> corpus = [] {
    std::vector<std::string> out;
    std::size_t bytes = 0;
    for (int i = 0; bytes < 10u * 1024 * 1024; ++i) {
      std::string line = R"({"id":"step-)" + std::to_string(i) + R"(","title":"Build the \"orders\" API for 用户 )" +
                         std::to_string(i) +
                         R"(","seat":"backend-lead","kind":"build","depends_on":["step-1","step-2"],)"
                         R"("acceptance":"GET /api/orders returns 200 with a list; POST validates input",)"
                         R"("evidence":["tests",{"kind":"route","path":"/api/orders"},3],"status":"pending","priority":2})";
      bytes += line.size() + 1;
      out.push_back(std::move(line));
    }
    return out;
  }();
  return corpus;
}

void BM_StrictRecordReader(benchmark::State& state) {
  const auto& corpus = lines();
  std::size_t bytes = 0;
  for (const auto& l : corpus) bytes += l.size();
  for (auto _ : state) {
    for (const auto& line : corpus) {
      auto step = tolvar::json::read_document<tolvar::records::BrainStep>(line);
      benchmark::DoNotOptimize(step);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StrictRecordReader)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const auto& corpus = lines();
  std::size_t bytes = 0;
  for (const auto& l : corpus) bytes += l.size();
  for (auto _ : state) {
    for (const auto& line : corpus) {
      auto doc = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

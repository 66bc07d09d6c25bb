// Adopting a synthetic repository of 4000 source files (a TypeScript
// frontend calling its API, Markdown docs, a package.json) against the bare
// pass that any indexer of the same files must make: read each file, cut it
// into chunks, build the keyword index and encode it. Adoption adds the walk,
// the detections, the frontend-call extraction, the contract, the brief and
// the record on top; the last lines printed are the ratio of the two (which
// should stay at or below 1.5) and the peak resident memory of the process.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "agent/adopt/scan.hpp"
#include "core/regular_file.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/index_file.hpp"
#include "knowledge/index_records.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 4000;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string source_file(int i) {
  std::string text = "import { api } from '../api';\n\n";
  text += "// Orders screen " + std::to_string(i) + ": lists, filters and edits the orders of one customer.\n";
  text += "export async function load" + std::to_string(i) + "(id: string) {\n";
  text += "  const res = await fetch(`/api/orders/${id}/items?page=" + std::to_string(i % 9) + "`);\n";
  text += "  return api.get('/api/customers/" + std::to_string(i % 40) + "/orders');\n}\n\n";
  while (text.size() < 1500 + static_cast<std::size_t>(i % 5) * 500)
    text += "export const label" + std::to_string(text.size()) + " = translate('order.status." +
            std::to_string(i % 13) + "', { count: " + std::to_string(text.size()) + " });\n";
  return text;
}

std::string doc_file(int i) {
  std::string text = "# Module " + std::to_string(i) + "\n\nWhat this module does and why.\n\n## Usage\n\n";
  for (int p = 0; p < 6; ++p)
    text += "Call `load" + std::to_string(i) + "` with the customer id; results are cached for " +
            std::to_string(p + 1) + " minutes and refreshed on focus.\n\n";
  return text;
}

// The repository, made once and removed when the process ends.
class Repository {
 public:
  Repository() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-adopt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    write_file(root_ / "package.json",
               R"({"scripts": {"dev": "vite", "build": "vite build", "test": "vitest"}, "devDependencies": {"vite": "5"}})");
    for (int i = 0; i < kFiles - 1; ++i) {
      const fs::path dir = root_ / "src" / ("feature" + std::to_string(i / 100));
      const bool doc = i % 10 == 9;
      write_file(dir / ((doc ? "notes" : "screen") + std::to_string(i) + (doc ? ".md" : ".ts")),
                 doc ? doc_file(i) : source_file(i));
    }
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) files_.push_back(entry.path());
    std::sort(files_.begin(), files_.end());
  }
  ~Repository() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  const fs::path& root() const { return root_; }
  const std::vector<fs::path>& files() const { return files_; }

 private:
  fs::path root_;
  std::vector<fs::path> files_;
};

const Repository& repository() {
  static const Repository instance;
  return instance;
}

// The best time per iteration of each side; the summary is printed last.
struct Summary {
  double adopt = std::numeric_limits<double>::infinity();
  double bare = std::numeric_limits<double>::infinity();
  ~Summary() {
    if (adopt == std::numeric_limits<double>::infinity() || bare == std::numeric_limits<double>::infinity()) return;
    std::printf("adopt / read+chunk+index+encode: %.2f (best %.1f ms vs %.1f ms)\n", adopt / bare, adopt * 1e3,
                bare * 1e3);
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) std::printf("peak RSS: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  }
};

Summary& summary() {
  static Summary s;
  return s;
}

template <class F>
void timed(benchmark::State& state, double& best, F&& body) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
}

void BM_BareIndexPass(benchmark::State& state) {
  const Repository& repo = repository();
  timed(state, summary().bare, [&] {
    std::vector<tolvar::knowledge::Chunk> chunks;
    for (const fs::path& file : repo.files()) {
      auto read = tolvar::files::read_regular_file(file, tolvar::files::LinkPolicy::Refuse);
      if (read.outcome != tolvar::files::ReadOutcome::Read) continue;
      auto cut = tolvar::knowledge::chunk_knowledge_file(file.lexically_relative(repo.root()).generic_string(),
                                                         read.bytes);
      std::move(cut.begin(), cut.end(), std::back_inserter(chunks));
    }
    const auto index = tolvar::knowledge::build_index_from_chunks(std::move(chunks));
    benchmark::DoNotOptimize(tolvar::knowledge::encode_bm25_index(index));
  });
}

void BM_AdoptProject(benchmark::State& state) {
  const Repository& repo = repository();
  // The brief of an earlier round would be indexed as one more source.
  ::setenv("TOLVAR_ADOPT_MAX_FILES", std::to_string(kFiles).c_str(), 1);
  timed(state, summary().adopt, [&] {
    std::error_code ec;
    fs::remove(repo.root() / "TOLVAR.md", ec);
    benchmark::DoNotOptimize(tolvar::agent::adopt::adopt_project(repo.root()));
  });
}

// A fixed number of rounds on each side and the best of them compared: the
// first round of a process pays for touching fresh memory.
BENCHMARK(BM_BareIndexPass)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AdoptProject)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

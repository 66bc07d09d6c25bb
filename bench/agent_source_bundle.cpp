// The real-source walk and the review bundle over a project of 600 files,
// five of them minified bundles of 5 to 20 MB (the largest sorting first, so
// the bundle reads it a second time), against reading every file once
// through a buffer as `cat` would. The walk reads each candidate file to its
// end (a file that is not UTF-8 anywhere does not count), so reading is the
// floor; the last line printed is the ratio of the two, which should stay
// at or below 2.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "agent/quality/source_bundle.hpp"
#include "agent/quality/source_walk.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReviewBundleBytes = 24000;
constexpr int kSmallFiles = 595;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A minified bundle: one line of code at a time, a little Chinese in its strings.
std::string minified_bundle(std::size_t bytes) {
  const std::string unit =
      "function a(b,c){return b.map(function(d){return d*c+\"单位\"})}var e=a([1,2,3],4),f={x:1,y:\"z\"};";
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// A project tree that lives as long as the process.
class Project {
 public:
  Project() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    const std::size_t mb = 1024 * 1024;
    const std::pair<const char*, std::size_t> bundles[] = {{"assets/a-vendor.min.js", 20 * mb},
                                                           {"public/app.min.js", 16 * mb},
                                                           {"public/charts.min.js", 12 * mb},
                                                           {"static/editor.min.js", 8 * mb},
                                                           {"static/zz.min.js", 5 * mb}};
    for (const auto& [name, size] : bundles) write_file(root_ / name, minified_bundle(size));
    for (int i = 0; i < kSmallFiles; ++i) {
      const fs::path file = root_ / "src" / ("module" + std::to_string(i % 12)) / ("part" + std::to_string(i) + ".ts");
      std::string text = "// part " + std::to_string(i) + "\n/* generated for the benchmark */\n";
      while (text.size() < 1024 + static_cast<std::size_t>(i % 7) * 1024)
        text += "export const value" + std::to_string(text.size()) + " = compute(\"" + std::to_string(i) + "\");\n";
      write_file(file, text);
    }
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) files_.push_back(entry.path());
  }
  ~Project() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  const fs::path& root() const { return root_; }
  const std::vector<fs::path>& files() const { return files_; }

 private:
  fs::path root_;
  std::vector<fs::path> files_;
};

const Project& project() {
  static const Project instance;
  return instance;
}

// The best time per iteration of each benchmark, and the ratio printed last.
struct BestTimes {
  double walk_and_bundle = std::numeric_limits<double>::infinity();
  double cat_read = std::numeric_limits<double>::infinity();
  ~BestTimes() {
    constexpr double kUnmeasured = std::numeric_limits<double>::infinity();
    if (walk_and_bundle == kUnmeasured || cat_read == kUnmeasured) return;
    std::printf("walk+bundle / cat-read: %.2f (best %.1f ms vs %.1f ms)\n", walk_and_bundle / cat_read,
                walk_and_bundle * 1e3, cat_read * 1e3);
  }
};

BestTimes& best_times() {
  static BestTimes times;
  return times;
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

void BM_WalkAndBundle(benchmark::State& state) {
  const Project& p = project();
  timed(state, best_times().walk_and_bundle, [&] {
    benchmark::DoNotOptimize(tolvar::agent::quality::bundle_sources_for_review(p.root(), kReviewBundleBytes));
  });
}

void BM_WalkOnly(benchmark::State& state) {
  const Project& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::agent::quality::real_source_files(p.root()));
}

void BM_CatRead(benchmark::State& state) {
  const Project& p = project();
  std::vector<char> buffer(128 * 1024);
  timed(state, best_times().cat_read, [&] {
    std::size_t total = 0;
    for (const fs::path& file : p.files()) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(got);
      ::close(fd);
    }
    benchmark::DoNotOptimize(total);
  });
}

BENCHMARK(BM_CatRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WalkAndBundle)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

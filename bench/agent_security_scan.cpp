// The baseline pass of the security scan (22 rule checks over every real
// source file, the secret check over every configuration file) on a
// synthetic project of 600 source and 400 configuration files holding a few
// findings, against the real gitleaks (tests/tools, the engine as WebAssembly
// under node) scanning the same tree. Both are reported as MB/s of the tree;
// the last line printed is the ratio of the two.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "agent/quality/sast_baseline.hpp"
#include "platform/collected_run.hpp"
#include "platform/program_lookup.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kSourceFiles = 600;
constexpr int kConfigFiles = 400;
constexpr int kFilesPerDir = 20;

std::uint64_t write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes.size();
}

// An API handler of 2 to 6 KiB; every 97th holds an injection the rules catch.
std::string source_file(int i) {
  std::string text = "import { Router } from 'express';\nimport { db } from '../db';\n\n";
  text += "// Orders, part " + std::to_string(i) + ": list, read and update one customer's orders.\n";
  text += "export const router" + std::to_string(i) + " = Router();\n\n";
  if (i % 97 == 0) text += "router.get('/calc', (req, res) => res.json({ total: eval(req.query.expr) }));\n\n";
  const std::size_t target = 2048 + static_cast<std::size_t>(i % 5) * 1024;
  for (int n = 0; text.size() < target; ++n)
    text += "router.get('/orders/" + std::to_string(n) +
            "', async (req, res) => {\n"
            "  const rows = await db.query('SELECT id, total FROM orders WHERE customer_id = $1 LIMIT 50', "
            "[req.user.id]);\n"
            "  res.json({ page: " +
            std::to_string(n) + ", rows });\n});\n\n";
  return text;
}

// A YAML or JSON settings file of 0.5 to 2 KiB; every 131st holds a key-shaped value.
std::string config_file(int i) {
  std::string text;
  if (i % 2 == 0) {
    text = "service: orders-" + std::to_string(i) + "\nreplicas: 3\nports:\n";
    while (text.size() < 512 + static_cast<std::size_t>(i % 4) * 512)
      text += "  - name: http-" + std::to_string(text.size()) + "\n    port: " + std::to_string(8000 + i) + "\n";
    if (i % 131 == 0) text += "aws_access_key_id: AKIA" + std::string("Z3MPLE7QWERTYU2X") + "\n";
  } else {
    text = "{\n  \"name\": \"orders-" + std::to_string(i) + "\",\n  \"features\": [\n";
    while (text.size() < 512 + static_cast<std::size_t>(i % 4) * 512)
      text += "    \"feature-" + std::to_string(text.size()) + "\",\n";
    text += "    \"last\"\n  ]\n}\n";
  }
  return text;
}

// The project, made once and removed when the process ends.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-scan-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int i = 0; i < kSourceFiles; ++i)
      bytes_ += write_file(root_ / ("src/area" + std::to_string(100 + i / kFilesPerDir)) /
                               ("handler" + std::to_string(1000 + i) + ".ts"),
                           source_file(i));
    for (int i = 0; i < kConfigFiles; ++i)
      bytes_ += write_file(root_ / ("config/env" + std::to_string(100 + i / kFilesPerDir)) /
                               ("settings" + std::to_string(1000 + i) + (i % 2 == 0 ? ".yml" : ".json")),
                           config_file(i));
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const fs::path& root() const { return root_; }
  double megabytes() const { return static_cast<double>(bytes_) / 1e6; }

 private:
  fs::path root_;
  std::uint64_t bytes_ = 0;
};

const Tree& tree() {
  static const Tree instance;
  return instance;
}

// gitleaks from tests/tools, looked for above the executable and the current directory.
std::optional<fs::path> find_gitleaks() {
  const fs::path relative = "tests/tools/node_modules/.bin/gitleaks";
  std::error_code exe_ec, cwd_ec;
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe", exe_ec).parent_path();
  const fs::path cwd = fs::current_path(cwd_ec);
  for (const fs::path& start : {exe_dir, cwd})
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
      if (tolvar::platform::is_executable_file(dir / relative)) return dir / relative;
      if (dir == dir.root_path()) break;
    }
  return std::nullopt;
}

// The best time per iteration of each side; the summary is printed last.
struct Summary {
  double baseline = std::numeric_limits<double>::infinity();
  double gitleaks = std::numeric_limits<double>::infinity();
  double megabytes = 0;
  ~Summary() {
    const double inf = std::numeric_limits<double>::infinity();
    if (baseline != inf)
      std::printf("baseline pass: %.1f MB/s over %.2f MB (best %.1f ms)\n", megabytes / baseline, megabytes,
                  baseline * 1e3);
    if (gitleaks != inf)
      std::printf("gitleaks:      %.1f MB/s over %.2f MB (best %.1f ms)\n", megabytes / gitleaks, megabytes,
                  gitleaks * 1e3);
    if (baseline != inf && gitleaks != inf) std::printf("baseline MB/s / gitleaks MB/s: %.2f\n", gitleaks / baseline);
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
  summary().megabytes = tree().megabytes();
  state.counters["tree_MB"] = benchmark::Counter(tree().megabytes(), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BaselineScan(benchmark::State& state) {
  const Tree& t = tree();
  std::size_t findings = 0;
  timed(state, summary().baseline, [&] {
    findings = tolvar::agent::quality::run_baseline_scan(t.root()).findings.size();
    benchmark::DoNotOptimize(findings);
  });
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_BaselineScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gitleaks(benchmark::State& state) {
  const auto gitleaks = find_gitleaks();
  if (!gitleaks || !tolvar::platform::find_on_path("node")) {
    state.SkipWithError("gitleaks is not installed in tests/tools (scripts/setup.sh installs it); baseline only");
    return;
  }
  const Tree& t = tree();
  bool finished = true;
  timed(state, summary().gitleaks, [&] {
    tolvar::platform::SpawnOptions options;
    options.program = gitleaks->string();
    options.args = {"detect", "--no-git", "--no-banner", "--source", t.root().string()};
    const auto run =
        tolvar::platform::run_collected(options, tolvar::platform::Deadline::after(std::chrono::minutes(5)));
    finished = finished && run.end == tolvar::platform::CollectedRun::End::Exited;
    benchmark::DoNotOptimize(run.exit_code);
  });
  if (!finished) state.SkipWithError("gitleaks did not finish within 5 minutes");
}
// Each run starts node and the WebAssembly engine afresh, which takes seconds.
BENCHMARK(BM_Gitleaks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

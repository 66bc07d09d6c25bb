// One whole quality-gate evaluation on a large workspace: 500 source files,
// the run's documents, 10,000 tool-call audit rows and 200 verification
// rows. The gate runs at every quality phase and every `redo quality`; it
// should stay well under a second here.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "agent/quality/quality_gate.hpp"
#include "agent/state/run_context.hpp"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed before the function returns and the gate
// can read the whole file at once.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Doubled braces come out as single literal braces and only {0} is filled in, so component(3)
// exports Item3 and no two components have the same text.
std::string component(int i) {
  return fmt::format(
      "import {{ useState }} from 'react';\n\nexport function Item{0}({{ label }}: {{ label: string }}) {{\n"
      "  const [open, setOpen] = useState(false);\n"
      "  return <button className=\"item\" onClick={{() => setOpen(!open)}}>{{label}} {0}</button>;\n}}\n",
      i);
}

// A workspace that lives as long as the process.
class Workspace {
 public:
  Workspace() {
    // mkdtemp writes the chosen name over the X characters, so it needs this writable string
    // rather than a literal.
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int i = 0; i < 500; ++i) write_file(root_ / fmt::format("src/components/Item{}.tsx", i), component(i));
    // The shop- prefix of the four documents is the slug that BM_QualityGate gives the run; change
    // them together.
    write_file(root_ / "output/shop-research.md", "# Research\n\n## Discovery\n\nUsers want a small shop.\n");
    write_file(root_ / "output/shop-prd.md", "# PRD\n\n## Acceptance\n\n- [ ] items are listed\n");
    write_file(root_ / "output/shop-architecture.md",
               "# Architecture\n\n## API\n\n| Method | Path | Auth | Description |\n|---|---|---|---|\n"
               "| GET | /api/items | none | List items |\n| POST | /api/orders | Bearer | Create order |\n");
    write_file(root_ / "output/shop-uiux.md", "# UI/UX\n\n--color-primary: #123456;\n--font-body: Inter;\n");
    // Rows are gathered first and written in one go, because write_file replaces the file each
    // time.
    std::string audit;
    // Only the seconds vary, and they wrap: row 60 is stamped 00 again, so times repeat while
    // targets a0 to a9999 stay distinct.
    for (int i = 0; i < 10000; ++i)
      audit += fmt::format(
          "{{\"ts\":\"2026-12-17T00:00:{:02}Z\",\"actor\":\"base\",\"tool\":\"Write\",\"target\":\"src/a{}.tsx\","
          "\"decision\":\"allow\"}}\n",
          i % 60, i);
    write_file(root_ / ".tolvar/audit/tool-calls.jsonl", audit);
    std::string verify;
    // Steps alternate between build and test, and i / 4 puts four rows in each minute: rows 0 to 3
    // fall in minute 00 and row 199 in minute 49, so the minute stays valid.
    for (int i = 0; i < 200; ++i)
      verify += fmt::format("{{\"step\":\"{}\",\"passed\":true,\"skipped\":false,\"timestamp\":\"2026-12-17T00:{:02}:00Z\"}}\n",
                            i % 2 == 0 ? "build" : "test", i / 4);
    write_file(root_ / ".tolvar/audit/verify.jsonl", verify);
  }
  ~Workspace() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void BM_QualityGate(benchmark::State& state) {
  // Static, so the files are written once even if the function is entered again, and before the
  // loop, so writing them is not timed.
  static const Workspace workspace;
  tolvar::agent::state::RunContext run;
  run.project_root = workspace.root();
  run.slug = "shop";
  run.requirement = "a small shop with a cart, orders and e-mail login";
  for (auto _ : state) benchmark::DoNotOptimize(tolvar::agent::quality::evaluate_quality_gate(run, 7));
}
BENCHMARK(BM_QualityGate)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

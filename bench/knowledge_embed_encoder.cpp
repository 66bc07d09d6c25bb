// The local embedding encoder, one text at a time, on a generated model of
// the shape of a small multilingual E5 (12 layers, width 384, 12 heads,
// intermediate 1536, vocabulary 30522, 512 positions) at 32, 128 and 512
// tokens. Beside each size the counters give the numpy forward pass of the
// generator script over the same weights (OpenBLAS held to one thread, as the
// encoder runs one text on one thread) and the ratio encoder / numpy.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "knowledge/embed/local_embedder.hpp"
#include "platform/collected_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvar;

const fs::path kScript = fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/embed/make_model.py";

std::string run_script(const std::vector<std::string>& args) {
  platform::SpawnOptions options;
  options.program = "/usr/bin/python3";
  options.args = {kScript.string()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = {{"OPENBLAS_NUM_THREADS", "1"}, {"OMP_NUM_THREADS", "1"}, {"MKL_NUM_THREADS", "1"}};
  const auto run = platform::run_collected(options, platform::Deadline::after(std::chrono::minutes(10)));
  if (run.exit_code != 0) throw std::runtime_error("make_model.py failed: " + run.err);
  return run.out;
}

struct Fixture {
  fs::path dir;
  std::unique_ptr<knowledge::embed::LocalEmbedder> model;
  std::map<int, double> numpy_ms;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    run_script({"generate", (dir / "m").string(), "--layers", "12", "--hidden", "384", "--heads", "12",
                "--intermediate", "1536", "--vocab", "30522", "--max-pos", "512"});
    model = std::make_unique<knowledge::embed::LocalEmbedder>(knowledge::embed::load_local_model(dir / "m"));
    const auto times = nlohmann::json::parse(run_script({"time", (dir / "m").string(), "32,128,512"}));
    for (const auto& [length, ms] : times.items()) numpy_ms[std::stoi(length)] = ms.get<double>();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_EncoderForward(benchmark::State& state) {
  Fixture& f = fixture();
  const auto n = static_cast<std::size_t>(state.range(0));
  // The same ids the script times: (7i + 11) mod vocabulary.
  std::vector<std::uint32_t> ids(n), types(n, 0), mask(n, 1);
  for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint32_t>((7 * i + 11) % 30522);
  double total_ms = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto out = f.model->model.forward(ids, types, mask);
    benchmark::DoNotOptimize(out.values.data());
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double ours = total_ms / static_cast<double>(runs);
  const double numpy = f.numpy_ms.at(static_cast<int>(n));
  state.counters["encoder_ms"] = ours;
  state.counters["numpy_ms"] = numpy;
  state.counters["ratio"] = ours / numpy;
}
BENCHMARK(BM_EncoderForward)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

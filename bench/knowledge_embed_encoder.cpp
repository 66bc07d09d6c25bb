// The local embedding encoder on a generated model of the shape of a small
// multilingual E5 (12 layers, width 384, 12 heads, intermediate 1536,
// vocabulary 30522, 512 positions).
//
// BM_EncoderForward/<set>/<tokens>: one text on one thread, through the
// baseline kernels (set 0), the AVX2+FMA kernels (set 1) and the AVX-512
// kernels (set 2; each when the build and the processor have it), at 32, 128
// and 512 tokens. Counters: the time per
// text (the best run, and the mean), the GFLOP/s reached in the best run (the multiply-adds of the model's shapes: the
// four dense products of every layer and the attention's two), the core's
// AVX2 peak, measured (the AVX-512 set is held to the same, as cores that
// split 512-bit work in two halves have no more; 16 FLOP per cycle of the
// clock in /proc/cpuinfo for the baseline's 128-bit units), the fraction of
// it reached, and the numpy forward pass of the
// generator script over the same weights (OpenBLAS held to one thread).
//
// BM_RefreshPass/<workers>: the refresh's embedding pass over chunks of the
// shipped corpus (the repository's knowledge/ folder, chunked as the keyword
// index chunks it), on one thread and on all cores. Counters: chunks per
// second, the speed-up over one thread, the cores the pass actually had (its
// CPU time over its wall time: less than its workers on a busy machine) and
// chunks per CPU second, and the time a first refresh of the whole corpus
// would take at that rate. The chunks are an even sample of 96
// of them; TOLVAR_BENCH_REFRESH_CHUNKS sets another count (0 for all).

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "knowledge/embed/dense_kernels.hpp"
#include "knowledge/embed/encoder_pass.hpp"
#include "knowledge/embed/local_embedder.hpp"
#include "knowledge/index_build.hpp"
#include "knowledge/vector_refresh.hpp"
#include "platform/collected_run.hpp"
#include "platform/parallel_for.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvar;
namespace embed = tolvar::knowledge::embed;

const fs::path kSourceRoot = TOLVAR_BENCH_SOURCE_DIR;
const fs::path kScript = kSourceRoot / "tests/fixtures/embed/make_model.py";

constexpr std::size_t kLayers = 12, kHidden = 384, kHeads = 12, kIntermediate = 1536, kVocab = 30522;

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

// Floating-point operations of one forward pass over n tokens (a multiply-add
// counts two).
double forward_flop(std::size_t n) {
  const double t = static_cast<double>(n), h = kHidden, i = kIntermediate;
  const double dense = 2 * t * h * (3 * h + h + 2 * i);
  const double attention = 2 * 2 * t * t * h;
  return static_cast<double>(kLayers) * (dense + attention);
}

// The clock of the first core in /proc/cpuinfo, in GHz; 0 when unknown.
double core_ghz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon != std::string::npos) return std::stod(line.substr(colon + 1)) / 1000.0;
  }
  return 0;
}

// The AVX2+FMA rate this core reaches: ten independent chains of 256-bit
// fused multiply-adds (enough to hide the latency of every core we know),
// the best of three runs. Measured, not the clock times a table: a virtual
// machine's /proc/cpuinfo gives the nominal clock, not the one the core
// runs at, and AMD's first Zen cores split every 256-bit operation into two
// 128-bit halves, so their two FMA units give 16 FLOP per cycle, not 32.
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double measured_fma_gflops() {
  constexpr long kIterations = 20'000'000;
  constexpr int kChains = 10;
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    __m256 acc[kChains];
    for (int c = 0; c < kChains; ++c) acc[c] = _mm256_set1_ps(0.001f * static_cast<float>(c));
    const __m256 scale = _mm256_set1_ps(0.9999f), shift = _mm256_set1_ps(0.0001f);
    const auto start = std::chrono::steady_clock::now();
    for (long k = 0; k < kIterations; ++k) {
#pragma GCC unroll 10
      for (int c = 0; c < kChains; ++c) acc[c] = _mm256_fmadd_ps(acc[c], scale, shift);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    float lanes[8];
    float total = 0;
    for (int c = 0; c < kChains; ++c) {
      _mm256_storeu_ps(lanes, acc[c]);
      total += lanes[0];
    }
    benchmark::DoNotOptimize(total);
    best = std::max(best, static_cast<double>(kIterations) * kChains * 16 / seconds / 1e9);
  }
  return best;
}
#else
double measured_fma_gflops() { return 0; }
#endif

double peak_gflops(const embed::DenseKernels& set) {
  if (&set == &embed::baseline_dense_kernels()) return core_ghz() * 16.0;
  static const double wide = measured_fma_gflops();
  return wide;
}

struct Fixture {
  fs::path dir;
  std::unique_ptr<embed::LocalEmbedder> model;
  std::map<int, double> numpy_ms;
  std::vector<std::string> chunk_texts;
  std::size_t corpus_chunks = 0;
  double load_ms = 0;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    run_script({"generate", (dir / "m").string(), "--layers", std::to_string(kLayers), "--hidden",
                std::to_string(kHidden), "--heads", std::to_string(kHeads), "--intermediate",
                std::to_string(kIntermediate), "--vocab", std::to_string(kVocab), "--max-pos", "512"});
    const auto start = std::chrono::steady_clock::now();
    model = std::make_unique<embed::LocalEmbedder>(embed::load_local_model(dir / "m"));
    load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto times = nlohmann::json::parse(run_script({"time", (dir / "m").string(), "32,128,512"}));
    for (const auto& [length, ms] : times.items()) numpy_ms[std::stoi(length)] = ms.get<double>();

    const auto index = knowledge::build_bm25_index(dir / "project", {kSourceRoot / "knowledge"});
    corpus_chunks = index.chunks.size();
    std::size_t wanted = 96;
    if (const char* raw = std::getenv("TOLVAR_BENCH_REFRESH_CHUNKS")) wanted = std::stoul(raw);
    if (wanted == 0 || wanted > corpus_chunks) wanted = corpus_chunks;
    for (std::size_t k = 0; k < wanted; ++k)
      chunk_texts.push_back(knowledge::chunk_embedding_text(index.chunks[k * corpus_chunks / wanted]));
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

const embed::DenseKernels* kernel_set(std::int64_t which) {
  if (which == 0) return &embed::baseline_dense_kernels();
  return which == 1 ? embed::avx2_dense_kernels() : embed::avx512_dense_kernels();
}

void BM_EncoderForward(benchmark::State& state) {
  Fixture& f = fixture();
  const embed::DenseKernels* set = kernel_set(state.range(0));
  if (set == nullptr) {
    state.SkipWithError("this kernel set is not in this build or not on this processor");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(1));
  // The same ids the script times: (7i + 11) mod vocabulary.
  std::vector<std::uint32_t> ids(n), types(n, 0), mask(n, 1);
  for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint32_t>((7 * i + 11) % kVocab);
  double total_ms = 0, best_ms = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto out = f.model->model.forward(ids, types, mask, *set);
    benchmark::DoNotOptimize(out.values.data());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total_ms += ms;
    best_ms = runs == 0 ? ms : std::min(best_ms, ms);
    ++runs;
  }
  // The best run is what the code does when the core is its own; the mean
  // shows what a busy machine left of it.
  const double ours = best_ms;
  const double numpy = f.numpy_ms.at(static_cast<int>(n));
  const double gflops = forward_flop(n) / (ours * 1e6);
  const double peak = peak_gflops(*set);
  state.SetLabel(std::string(set->name));
  state.counters["encoder_ms"] = ours;
  state.counters["mean_ms"] = total_ms / static_cast<double>(runs);
  state.counters["GFLOPs"] = gflops;
  state.counters["peak_GFLOPs"] = peak;
  state.counters["of_peak"] = peak > 0 ? gflops / peak : 0;
  state.counters["numpy_ms"] = numpy;
  state.counters["ratio"] = ours / numpy;
  state.counters["load_ms"] = f.load_ms;
}
BENCHMARK(BM_EncoderForward)
    ->MinTime(3.0)
    ->ArgsProduct({{0, 1, 2}, {32, 128, 512}})
    ->ArgNames({"set", "tokens"})
    ->Unit(benchmark::kMillisecond);

// Chunks per second of one thread, for the speed-up of the run on all cores.
double& one_thread_rate() {
  static double rate = 0;
  return rate;
}

// CPU time of the whole process (every thread), in seconds.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

void BM_RefreshPass(benchmark::State& state) {
  Fixture& f = fixture();
  const std::size_t workers =
      state.range(0) == 0 ? platform::worker_count(f.chunk_texts.size()) : static_cast<std::size_t>(state.range(0));
  double seconds = 0, cpu_seconds = 0;
  std::int64_t passes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    auto out = embed::embed_each(*f.model, "passage: ", f.chunk_texts, embed::EmbedControl{.workers = workers});
    benchmark::DoNotOptimize(out.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_seconds += process_cpu_seconds() - cpu_start;
    ++passes;
  }
  const double rate = static_cast<double>(f.chunk_texts.size() * static_cast<std::size_t>(passes)) / seconds;
  if (workers == 1) one_thread_rate() = rate;
  state.SetLabel(std::string(embed::dense_kernels().name));
  state.counters["workers"] = static_cast<double>(workers);
  state.counters["chunks_per_s"] = rate;
  state.counters["speedup"] = one_thread_rate() > 0 ? rate / one_thread_rate() : 0;
  // On a busy machine the workers get fewer cores than they are: the cores
  // the pass actually had, and the chunks per second per core it had.
  state.counters["cores_had"] = cpu_seconds / seconds;
  state.counters["chunks_per_cpu_s"] = static_cast<double>(f.chunk_texts.size() * static_cast<std::size_t>(passes)) /
                                       cpu_seconds;
  state.counters["corpus_chunks"] = static_cast<double>(f.corpus_chunks);
  state.counters["corpus_s"] = static_cast<double>(f.corpus_chunks) / rate;
}
// Workers 1, then 0 for one per core (as the refresh runs).
BENCHMARK(BM_RefreshPass)->Arg(1)->Arg(8)->Arg(0)->ArgName("workers")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

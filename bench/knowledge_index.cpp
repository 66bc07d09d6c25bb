// The knowledge keyword index over a corpus the size of the staged one (463
// Markdown documents of 6-10 KB, front matter, headings, some Chinese):
// a cold build (no stored index), a warm build (stored index and signature
// present), the stored index decoded alone, and, as the baselines, the same
// index in its JSON form decoded and parsed as a plain nlohmann DOM; the
// first query of a process over the shipped corpus; then the vector-store refresh
// over the same corpus with a tiny generated model, first and second run.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "knowledge/corpus_walk.hpp"
#include "knowledge/file_signature.hpp"
#include "knowledge/index_binary.hpp"
#include "knowledge/index_build.hpp"
#include "knowledge/index_file.hpp"
#include "knowledge/lexicon.hpp"
#include "knowledge/retrieve.hpp"
#include "knowledge/vector_refresh.hpp"
#include "knowledge/vector_store.hpp"
#include "platform/collected_run.hpp"

namespace {

namespace fs = std::filesystem;
using tolvar::knowledge::build_bm25_index;

constexpr int kDocuments = 463;

// A small deterministic generator, so every run indexes the same corpus.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

const std::vector<std::string> kWords = {
    "the",      "service",   "request",  "response", "cache",    "index",    "token",      "database", "query",
    "schema",   "migration", "endpoint", "handler",  "router",   "session",  "password",   "secret",   "deploy",
    "container", "image",    "build",    "test",     "coverage", "lint",     "format",     "review",   "module",
    "function", "class",     "interface", "error",   "retry",    "timeout",  "latency",    "throughput", "queue",
    "worker",   "thread",    "lock",     "mutex",    "async",    "await",    "promise",    "stream",   "buffer",
    "parser",   "lexer",     "compiler", "runtime",  "memory",   "allocation", "pointer",  "reference", "value",
    "and",      "of",        "to",       "in",       "is",       "for",      "with",       "on",       "that",
    "api",      "json",      "http",     "https",    "tls",      "oauth",    "jwt",        "csrf",     "xss",
    "react",    "vue",       "svelte",   "rust",     "python",   "go",       "typescript", "node",     "npm",
    "v2",       "k8s",       "x86",      "utf8",     "sha256",   "base64",   "ipv6",       "http2",    "grpc"};

const std::vector<std::string> kChinese = {"知识库",   "向量检索", "接口设计", "数据库迁移", "缓存失效",
                                           "错误处理", "单元测试", "性能优化", "安全审计",   "部署流程",
                                           "用户认证", "权限控制", "日志记录", "配置管理",   "代码审查"};

std::string sentence(Random& rng) {
  std::string out;
  const std::size_t words = 8 + rng.below(14);
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    if (rng.below(9) == 0) out += kChinese[rng.below(kChinese.size())];
    else out += kWords[rng.below(kWords.size())];
  }
  out += ". ";
  return out;
}

std::string document(Random& rng, int number) {
  const std::size_t target = 6 * 1024 + rng.below(4 * 1024);
  std::string out = "---\nid: doc-" + std::to_string(number) + "\ntitle: Document " + std::to_string(number) +
                    "\ndomain: engineering\ndifficulty: intermediate\ntags: [" + kWords[rng.below(kWords.size())] +
                    ", " + kWords[rng.below(kWords.size())] + "]\nquality_score: " + std::to_string(rng.below(100)) +
                    "\n---\n\n# " + kWords[rng.below(kWords.size())] + " " + kChinese[rng.below(kChinese.size())] +
                    " guide " + std::to_string(number) + "\n\n";
  int section = 0;
  while (out.size() < target) {
    out += "## Section " + std::to_string(++section) + " " + kWords[rng.below(kWords.size())] + "\n\n";
    const std::size_t paragraphs = 2 + rng.below(3);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      const std::size_t sentences = 3 + rng.below(4);
      for (std::size_t s = 0; s < sentences; ++s) out += sentence(rng);
      out += "\n\n";
    }
    if (rng.below(3) == 0) out += "```ts\nconst value = await fetch('/api/items');\nconsole.log(value);\n```\n\n";
    if (rng.below(4) == 0) out += "- " + sentence(rng) + "\n- " + sentence(rng) + "\n\n";
  }
  return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The whole file in one read, as the index's own loader reads it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  std::string bytes(static_cast<std::size_t>(fs::file_size(path, ec)), '\0');
  if (ec) return {};
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The corpus and a project root, made once per process and removed at exit.
struct Fixture {
  fs::path base;
  fs::path project;
  std::vector<fs::path> roots;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-kb-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base = pattern;
    project = base / "project";
    const fs::path corpus = base / "knowledge";
    Random rng(0x9E3779B97F4A7C15ull);
    const std::vector<std::string> areas = {"development", "security", "design", "operations", "testing"};
    for (int i = 0; i < kDocuments; ++i) {
      const fs::path dir = corpus / areas[static_cast<std::size_t>(i) % areas.size()] /
                           ("0" + std::to_string(i % 7) + "-topic");
      write_file(dir / ("doc-" + std::to_string(i) + ".md"), document(rng, i));
    }
    fs::create_directories(project);
    roots = {corpus};
    // The corpus lies outside the project, so its index is kept under the
    // user's home: this one, never the real one.
    fs::create_directories(base / "home");
    ::setenv("HOME", (base / "home").c_str(), 1);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  fs::path stored_folder() const { return base / "home" / ".tolvar" / "kb-index"; }
  // The one stored corpus index file below the home.
  fs::path index_file() const {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(stored_folder(), ec))
      if (entry.path().extension() == ".bin") return entry.path();
    throw std::runtime_error("no stored corpus index");
  }
  void drop_stored_index() const {
    std::error_code ec;
    fs::remove_all(stored_folder(), ec);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The stored index text, built once.
const std::string& stored_text() {
  static const std::string text = [] {
    const Fixture& f = fixture();
    ::setenv("HOME", (f.base / "home").c_str(), 1);
    f.drop_stored_index();
    benchmark::DoNotOptimize(build_bm25_index(f.project, f.roots));
    return read_file(f.index_file());
  }();
  return text;
}

void BM_ColdBuild(benchmark::State& state) {
  const Fixture& f = fixture();
  ::setenv("HOME", (f.base / "home").c_str(), 1);
  for (auto _ : state) {
    state.PauseTiming();
    f.drop_stored_index();
    state.ResumeTiming();
    auto index = build_bm25_index(f.project, f.roots);
    benchmark::DoNotOptimize(index);
  }
  state.counters["bm25_bin_bytes"] = static_cast<double>(fs::file_size(f.index_file()));
}
BENCHMARK(BM_ColdBuild)->Unit(benchmark::kMillisecond);

void BM_WarmBuild(benchmark::State& state) {
  const Fixture& f = fixture();
  benchmark::DoNotOptimize(stored_text());
  for (auto _ : state) {
    auto index = build_bm25_index(f.project, f.roots);
    benchmark::DoNotOptimize(index);
  }
  state.counters["bm25_bin_bytes"] = static_cast<double>(stored_text().size());
}
BENCHMARK(BM_WarmBuild)->Unit(benchmark::kMillisecond);

// What a fresh process would add to a warm build without the digest table:
// the digest of every document read afresh.
void BM_FreshSignature(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<fs::path> files;
  for (const fs::path& root : f.roots) tolvar::knowledge::collect_corpus_files(root, files, 0);
  for (auto _ : state) {
    tolvar::knowledge::FileDigests fresh;
    auto signature = tolvar::knowledge::corpus_file_signature(files, f.roots, fresh);
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(BM_FreshSignature)->Unit(benchmark::kMillisecond);

void BM_DecodeStoredIndex(benchmark::State& state) {
  const std::string& text = stored_text();
  for (auto _ : state) {
    auto index = tolvar::knowledge::decode_bm25_binary(std::string(text));
    if (!index) state.SkipWithError("stored index does not decode");
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeStoredIndex)->Unit(benchmark::kMillisecond);

// The same index in the JSON form that the source index keeps, decoded by
// its own reader and parsed by nlohmann: the baselines of the binary decode.
const std::string& json_text() {
  static const std::string text = tolvar::knowledge::encode_bm25_index(*tolvar::knowledge::decode_bm25_binary(stored_text()));
  return text;
}

void BM_DecodeJsonForm(benchmark::State& state) {
  const std::string& text = json_text();
  for (auto _ : state) {
    auto index = tolvar::knowledge::decode_bm25_index(text);
    if (!index) state.SkipWithError("the JSON form does not decode");
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeJsonForm)->Unit(benchmark::kMillisecond);

void BM_NlohmannDomParse(benchmark::State& state) {
  const std::string& text = json_text();
  for (auto _ : state) {
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bm25_bin_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_NlohmannDomParse)->Unit(benchmark::kMillisecond);

// A warm retrieval as the prompt builders make it: the stored index under a
// matching signature, a query ranked through every channel. p50 and p95 of
// single calls; a fresh process adds the digests (BM_FreshSignature).
void BM_WarmRetrieve(benchmark::State& state) {
  const Fixture& f = fixture();
  benchmark::DoNotOptimize(stored_text());
  ::setenv("HOME", (f.base / "home").c_str(), 1);
  const std::vector<std::string> queries = {"database migration rollback plan", "数据库迁移 回滚",
                                            "threat model for the login api", "accessible color contrast tokens"};
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto hits = tolvar::knowledge::retrieve(f.project, f.roots.front(), tolvar::knowledge::RetrieveOptions{},
                                            queries[n++ % queries.size()]);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(hits);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK(BM_WarmRetrieve)->Unit(benchmark::kMillisecond)->Iterations(40);

// The first query of a process over the shipped corpus, against a warm query
// of the same process as the baseline beside it. Each iteration asks from a
// home of its own holding a copy of what an earlier process left there (the
// stored corpus index and the corpus files' digest table), with everything
// the process remembers of indexes and digests forgotten first, so the call
// does what a new process's first call does:
//   load_ms   `shared_bm25_index`: the corpus walked, the files' stamps
//             taken and their digests found in the table, the signature
//             checked, the stored index read, checked and decoded;
//   query_ms  the first ranking, which decodes the postings its terms ask for;
// first_ms is the two together (the target: within 50 ms), warm_ms the same
// query again, first_over_warm their ratio. The parts of load_ms, timed
// apart on the same files after it: walk_ms (the corpus folder),
// digests_ms (stamps and the digest table, through a digest cache of its
// own), read_ms (the stored index's bytes) and decode_ms (checking and
// decoding them). The lexicon Chinese queries are translated with is read
// once per process, outside this timing: BM_ShippedLexiconLoad times that.
void BM_FirstQueryShippedCorpus(benchmark::State& state) {
  const fs::path corpus = fs::path(TOLVAR_BENCH_SOURCE_DIR) / "knowledge";
  const Fixture& f = fixture();
  const fs::path first_home = f.base / "home-0";
  fs::create_directories(first_home);
  ::setenv("HOME", first_home.c_str(), 1);
  const fs::path first_project = f.base / "shipped-0";
  fs::create_directories(first_project);
  const tolvar::knowledge::RetrieveOptions options{};
  benchmark::DoNotOptimize(tolvar::knowledge::retrieve(first_project, corpus, options, "数据库迁移 回滚"));
  const fs::path stored = first_home / ".tolvar" / "kb-index";
  const auto found_below = [](const fs::path& dir, std::string_view suffix) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
      if (entry.path().filename().string().ends_with(suffix)) return entry.path();
    return fs::path();
  };

  const std::vector<std::string> queries = {"database migration rollback plan", "值班轮换和交接班怎么安排",
                                            "threat model for the login api", "Dockerfile 怎么写镜像才会小一点"};
  std::vector<double> first, loading, querying, warm, walking, signing, reading, decoding;
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path home = f.base / ("home-" + std::to_string(++n));
    const fs::path project = f.base / ("shipped-" + std::to_string(n));
    fs::create_directories(home / ".tolvar");
    fs::create_directories(project);
    fs::copy(stored, home / ".tolvar" / "kb-index", fs::copy_options::recursive);
    // The index the process holds from the last iteration is released after
    // the timing: a fresh process has none to free.
    std::shared_ptr<const tolvar::knowledge::SearchIndex> held =
        tolvar::knowledge::shared_bm25_index(f.base / ("shipped-" + std::to_string(n - 1)), {corpus});
    ::setenv("HOME", home.c_str(), 1);
    tolvar::knowledge::forget_process_indexes();
    const std::string& query = queries[n % queries.size()];
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(tolvar::knowledge::shared_bm25_index(project, {corpus}));
    const auto loaded_at = std::chrono::steady_clock::now();
    auto hits = tolvar::knowledge::retrieve(project, corpus, options, query);
    const auto middle = std::chrono::steady_clock::now();
    auto again = tolvar::knowledge::retrieve(project, corpus, options, query);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(again);
    state.PauseTiming();
    held.reset();
    // The parts of the load, apart.
    const auto walk_from = std::chrono::steady_clock::now();
    std::vector<fs::path> files;
    tolvar::knowledge::collect_corpus_files(corpus, files, 0);
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
    const auto sign_from = std::chrono::steady_clock::now();
    {
      tolvar::knowledge::FileDigestCache fresh;
      const fs::path table = found_below(home / ".tolvar" / "kb-index", "digests.tsv");
      benchmark::DoNotOptimize(
          fresh.signature(files, {corpus}, table.empty() ? std::nullopt : std::optional<fs::path>(table)));
    }
    const auto read_from = std::chrono::steady_clock::now();
    std::string bytes = read_file(found_below(home / ".tolvar" / "kb-index", ".bin"));
    const auto decode_from = std::chrono::steady_clock::now();
    auto decoded = tolvar::knowledge::decode_bm25_binary(std::move(bytes));
    const auto decoded_at = std::chrono::steady_clock::now();
    if (!decoded) state.SkipWithError("the stored index does not decode");
    benchmark::DoNotOptimize(decoded);
    state.ResumeTiming();
    const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    first.push_back(ms(start, middle));
    loading.push_back(ms(start, loaded_at));
    querying.push_back(ms(loaded_at, middle));
    warm.push_back(ms(middle, end));
    walking.push_back(ms(walk_from, sign_from));
    signing.push_back(ms(sign_from, read_from));
    reading.push_back(ms(read_from, decode_from));
    decoding.push_back(ms(decode_from, decoded_at));
  }
  const auto median = [](std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  state.counters["first_ms"] = median(first);
  state.counters["load_ms"] = median(loading);
  state.counters["query_ms"] = median(querying);
  state.counters["warm_ms"] = median(warm);
  state.counters["walk_ms"] = median(walking);
  state.counters["digests_ms"] = median(signing);
  state.counters["read_ms"] = median(reading);
  state.counters["decode_ms"] = median(decoding);
  state.counters["first_over_warm"] = median(first) / std::max(median(warm), 1e-6);
  std::error_code ec;
  std::uintmax_t stored_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(stored, ec))
    if (entry.is_regular_file(ec) && entry.path().extension() == ".bin") stored_bytes += entry.file_size(ec);
  state.counters["stored_bin_bytes"] = static_cast<double>(stored_bytes);
}
BENCHMARK(BM_FirstQueryShippedCorpus)->Unit(benchmark::kMillisecond)->Iterations(9);

// Reading the linked-in Chinese-English lexicon, which the first Chinese
// query of a process does once: to be added to `first_ms` for such a query.
void BM_ShippedLexiconLoad(benchmark::State& state) {
  for (auto _ : state) {
    const tolvar::knowledge::Lexicon lexicon(tolvar::knowledge::zh_en_lexicon_text());
    benchmark::DoNotOptimize(lexicon.longest_headword());
  }
}
BENCHMARK(BM_ShippedLexiconLoad)->Unit(benchmark::kMillisecond)->Iterations(20);

// The vector-store refresh with a tiny generated model (width 64, two
// layers): the first refresh embeds every chunk of the corpus, the second
// finds every vector reusable. `second_over_first` is the ratio of the two.
fs::path tiny_model() {
  const fs::path dir = fixture().base / "embed-model";
  if (fs::exists(dir / "model.safetensors")) return dir;
  tolvar::platform::SpawnOptions options;
  options.program = "/usr/bin/python3";
  options.args = {(fs::path(TOLVAR_BENCH_FIXTURES_DIR) / "embed/make_model.py").string(),
                  "generate", dir.string()};
  const auto run = tolvar::platform::run_collected(options, tolvar::platform::Deadline::after(std::chrono::minutes(5)));
  if (run.exit_code != 0) throw std::runtime_error("make_model.py failed (numpy missing?): " + run.err);
  return dir;
}

void BM_VectorRefresh(benchmark::State& state) {
  const Fixture& f = fixture();
  ::setenv("HOME", (f.base / "home").c_str(), 1);
  ::setenv("TOLVAR_EMBED_MODEL_DIR", tiny_model().c_str(), 1);
  for (const char* name : {"TOLVAR_EMBED_DIM", "OPENAI_API_KEY", "OPENAI_EMBED_KEY"}) ::unsetenv(name);
  const auto index = build_bm25_index(f.project, f.roots);
  double first_ms = 0;
  double second_ms = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(tolvar::knowledge::vector_store_path(f.project), ec);
    const auto t0 = std::chrono::steady_clock::now();
    auto first = tolvar::knowledge::refresh_vector_store(f.project, index);
    const auto t1 = std::chrono::steady_clock::now();
    auto second = tolvar::knowledge::refresh_vector_store(f.project, index);
    const auto t2 = std::chrono::steady_clock::now();
    if (!first || !second) state.SkipWithError("the refresh gave no store");
    benchmark::DoNotOptimize(second);
    first_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    second_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  state.counters["chunks"] = static_cast<double>(index.chunks.size());
  state.counters["first_ms"] = first_ms;
  state.counters["second_ms"] = second_ms;
  state.counters["second_over_first"] = second_ms / first_ms;
}
BENCHMARK(BM_VectorRefresh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

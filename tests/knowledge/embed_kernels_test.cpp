// The encoder's kernel sets (baseline, AVX2+FMA, AVX-512: those this build
// and processor have) on one generated model: each agrees with the numpy
// reference and with the baseline, and the environment switch holds the
// choice down. The parallel pass gives the
// one-thread vectors in input order, counts its progress and stops promptly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stop_token>

#include "knowledge/embed/dense_kernels.hpp"
#include "knowledge/embed/encoder_pass.hpp"
#include "knowledge/embed/local_embedder.hpp"
#include "knowledge/embed/local_model.hpp"
#include "knowledge/embed_model_support.hpp"
#include "platform/collected_run.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::knowledge::embed {
namespace {

namespace fs = std::filesystem;
namespace ts = tolvar::test_support;
namespace gen = tolvar::test_support::embed;

// Runs generated models through the kernel sets and through the batch pass, and compares the
// results with reference vectors, with the baseline set or with a one-thread run. The kernel
// comparison calls the encoder directly with made-up token ids and does its own pooling, so
// tokenizer and batching play no part in it; the pass tests send real text through embed_each. The
// choice of set is tested by starting this same test binary again, with the expected name handed
// over in an environment variable.
#define SKIP_KERNELS_WITHOUT_NUMPY() \
  if (!gen::numpy_available()) GTEST_SKIP() << "needs /usr/bin/python3 with numpy"

// Four layers, so rounding differences have room to grow; both activations.
const std::vector<std::string> kKernelModel{"--layers", "4", "--hidden", "96", "--heads", "6", "--intermediate", "256",
                                            "--max-pos", "128"};

// Averages the rows of the row-major state matrix and scales the mean to length 1. Rows (2, 3) and
// (4, 5) give the mean (3, 4), a squared norm of 25 and the result (0.6, 0.8). Rows count equally,
// without a mask, which fits inputs that have no padding; there must be at least one row and the
// mean must not be zero.
std::vector<float> pooled_unit(const HiddenStates& states) {
  std::vector<float> v(states.cols, 0.0f);
  for (std::size_t r = 0; r < states.rows; ++r)
    for (std::size_t c = 0; c < states.cols; ++c) v[c] += states.values[r * states.cols + c];
  double norm = 0;
  for (float& x : v) {
    x /= static_cast<float>(states.rows);
    norm += double(x) * x;
  }
  for (float& x : v) x = static_cast<float>(x / std::sqrt(norm));
  return v;
}

// The lengths run from a single token to the full 128 positions of kKernelModel, with odd sizes
// between that leave a remainder in vector loops. The ids follow from the index, so runs repeat: n
// = 7 gives 18, 25, 32 and so on to 60, wrapped to stay inside the vocabulary.
std::vector<std::vector<std::uint32_t>> kernel_inputs(std::size_t vocab) {
  std::vector<std::vector<std::uint32_t>> inputs;
  for (const std::size_t n : {1u, 7u, 33u, 128u}) {
    std::vector<std::uint32_t> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint32_t>((7 * i + 11 + n) % vocab);
    inputs.push_back(std::move(ids));
  }
  return inputs;
}

// The baseline must come first, because the comparison test stores its vectors and checks the
// later sets against them. A getter that returns null has no usable set, and it is left out.
std::vector<const DenseKernels*> kernel_sets() {
  std::vector<const DenseKernels*> sets{&baseline_dense_kernels()};
  if (const DenseKernels* wide = avx2_dense_kernels()) sets.push_back(wide);
  if (const DenseKernels* widest = avx512_dense_kernels()) sets.push_back(widest);
  return sets;
}

TEST(EmbedKernels, EverySetMatchesTheReferenceAndTheBaseline) {
  SKIP_KERNELS_WITHOUT_NUMPY();
  for (const char* act : {"gelu", "geluapproximate"}) {
    SCOPED_TRACE(act);
    auto options = kKernelModel;
    options.insert(options.end(), {"--act", act});
    const fs::path dir = gen::model_dir(options);
    const LocalEmbedder model = load_local_model(dir);
    const auto inputs = kernel_inputs(model.model.vocab_size());
    ts::TempDir scratch;
    const auto expected = gen::reference_vectors(dir, inputs, scratch.path());
    ASSERT_EQ(expected.size(), inputs.size());

    std::vector<std::vector<float>> baseline_states;
    for (const DenseKernels* set : kernel_sets()) {
      SCOPED_TRACE(std::string(set->name));
      for (std::size_t t = 0; t < inputs.size(); ++t) {
        const std::size_t n = inputs[t].size();
        const auto states = model.model.forward(inputs[t], std::vector<std::uint32_t>(n, 0),
                                                std::vector<std::uint32_t>(n, 1), *set);
        const auto vec = pooled_unit(states);
        ASSERT_EQ(vec.size(), expected[t].size());
        for (std::size_t i = 0; i < vec.size(); ++i) ASSERT_NEAR(vec[i], expected[t][i], 1e-5) << "text " << t << " [" << i << "]";
        if (set == &baseline_dense_kernels()) {
          baseline_states.push_back(vec);
        } else {
          // Not implied by the reference check: two sets can each lie within 1e-5 of the reference
          // on opposite sides and so be nearly 2e-5 apart.
          for (std::size_t i = 0; i < vec.size(); ++i)
            ASSERT_NEAR(vec[i], baseline_states[t][i], 1e-5) << "text " << t << " [" << i << "]";
        }
      }
    }
  }
}

TEST(EmbedKernels, TheProcessorsBestSetIsUsedUnlessTheBaselineIsForced) {
  // The choice is made once per process: each case runs in a child.
  const std::string avx2 = avx2_dense_kernels() != nullptr ? "avx2+fma" : "baseline";
  const std::string best = avx512_dense_kernels() != nullptr ? "avx512" : avx2;
  // With AVX2 but no AVX-512, the four cases expect avx2+fma, baseline, avx2+fma and avx2+fma.
  // With AVX-512, the avx2 case has to hold the choice below best, while the unknown name sse9
  // must change nothing.
  for (const auto& [forced, name] : std::vector<std::pair<std::string, std::string>>{
           {"", best}, {"baseline", "baseline"}, {"avx2", avx2}, {"sse9", best}}) {
    SCOPED_TRACE(forced);
    platform::SpawnOptions options;
    options.program = fs::read_symlink("/proc/self/exe").string();
    options.args = {"--gtest_filter=EmbedKernelsChild.ReportsTheChosenSet"};
    // An empty value removes the variable: the child never inherits ours.
    options.env = {{"TOLVAR_TEST_KERNELS_CHILD", name}, {"TOLVAR_EMBED_KERNELS", forced}};
    const auto run = platform::run_collected(options, platform::Deadline::after(std::chrono::seconds(120)));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // Exit code 0 is not enough: gtest also gives it when the test skips itself, so the output
    // must show one pass and no skip.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
  }
}

// The parent test selects this one by its full name, so a rename has to be made in both places.
TEST(EmbedKernelsChild, ReportsTheChosenSet) {
  const char* want = std::getenv("TOLVAR_TEST_KERNELS_CHILD");
  if (want == nullptr) GTEST_SKIP() << "runs in a child process only";
  EXPECT_EQ(dense_kernels().name, want);
}

// --- the parallel pass ------------------------------------------------------------

std::vector<std::string> pass_texts() {
  std::vector<std::string> texts;
  // Text i repeats the four words (i % 9) + 1 times: text 0 has 4 of them, text 8 has 36 and text
  // 9 is back to 4. Short and long texts thus alternate in groups, and failures fall between
  // successes.
  for (int i = 0; i < 23; ++i) {
    std::string t = "text " + std::to_string(i) + ":";
    for (int w = 0; w <= i % 9; ++w) t += " retrieval embedding model query";
    texts.push_back(std::move(t));
  }
  return texts;
}

TEST(EmbedPass, ManyThreadsGiveTheOneThreadVectorsInOrder) {
  SKIP_KERNELS_WITHOUT_NUMPY();
  // A limit beyond the position table makes the long texts fail in the encoder.
  LocalEmbedder model = load_local_model(gen::model_dir({"--max-pos", "24"}));
  model.max_len = 1000;
  const auto texts = pass_texts();
  const auto one = embed_each(model, "passage: ", texts, EmbedControl{.workers = 1});
  std::vector<std::size_t> counts;
  // The callback appends without a lock, so it relies on embed_each making these calls one at a
  // time. The counts must arrive as 1 to 23, failed texts included.
  const auto many = embed_each(model, "passage: ", texts,
                               EmbedControl{.on_progress = [&](std::size_t done) { counts.push_back(done); },
                                            .workers = 6});
  ASSERT_EQ(one.size(), texts.size());
  ASSERT_EQ(many.size(), texts.size());
  std::size_t failed = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(one[i].has_value(), many[i].has_value()) << i;
    if (!one[i]) {
      ++failed;
      continue;
    }
    if (many[i]) {
      EXPECT_EQ(*one[i], *many[i]) << i;  // the same arithmetic, bit for bit
    }
    EXPECT_EQ(*one[i], embed_one(model, "passage: ", texts[i])) << i;
  }
  EXPECT_GT(failed, 0u);
  EXPECT_LT(failed, texts.size());
  std::vector<std::size_t> upto(texts.size());
  for (std::size_t i = 0; i < upto.size(); ++i) upto[i] = i + 1;
  EXPECT_EQ(counts, upto);
}

TEST(EmbedPass, AStopSkipsTheTextsNotYetBegun) {
  SKIP_KERNELS_WITHOUT_NUMPY();
  const LocalEmbedder model = load_local_model(gen::model_dir({"--max-pos", "64"}));
  const auto texts = pass_texts();
  std::stop_source source;
  std::size_t last = 0;
  const auto entries = embed_each(model, "passage: ", texts,
                                  EmbedControl{.stop = source.get_token(),
                                               .on_progress =
                                                   [&](std::size_t done) {
                                                     last = done;
                                                     // With one worker, a stop requested after the third
                                                     // text leaves entries 0, 1 and 2 filled and the
                                                     // other 20 empty.
                                                     if (done == 3) source.request_stop();
                                                   },
                                               .workers = 1});
  ASSERT_EQ(entries.size(), texts.size());
  EXPECT_EQ(last, 3u);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(entries[i].has_value(), i < 3) << i;

  // Through the model directory, a stopped batch gives no vectors at all.
  ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", gen::model_dir({"--max-pos", "64"}).c_str());
  // The token is already stopped by the pass above; the next call, with the same texts and no
  // token, shows that the stop is what empties the batch.
  EXPECT_FALSE(embed_texts(texts, false, EmbedControl{.stop = source.get_token()}).has_value());
  EXPECT_TRUE(embed_texts(texts, false).has_value());
}

}  // namespace
}  // namespace tolvar::knowledge::embed

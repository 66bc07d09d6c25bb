// The local embedding model end to end: generated models against the numpy
// reference, damaged models, the cache under two threads, the model directory.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "core/error.hpp"
#include "knowledge/embed/encoder_pass.hpp"
#include "knowledge/embed/local_embedder.hpp"
#include "knowledge/embed/local_model.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "knowledge/embed_model_support.hpp"

namespace tolvar::knowledge::embed {
namespace {

namespace fs = std::filesystem;
namespace ts = tolvar::test_support;
namespace gen = tolvar::test_support::embed;

// Checks the local embedder from text to unit vector, mostly on generated models, and from the
// model directory rules down to the encoder's input limits. Tests of the public path point
// TOLVAR_EMBED_MODEL_DIR at a model and call embed_texts; others load a model themselves to reach
// its tokenizer, its max_len or its forward call. Directories from model_dir are shared by the
// whole process, so a test that changes files works on its own copy from copy_model. The macro has
// to be used in the test body itself, because GTEST_SKIP returns only from the function it is
// expanded in.
#define SKIP_WITHOUT_NUMPY() \
  if (!gen::numpy_available()) GTEST_SKIP() << "needs /usr/bin/python3 with numpy"

const std::string kEnglish = "The quick brown fox jumps over the lazy dog, searching the knowledge index.";
const std::string kChinese = "中文检索向量模型的知识测试，你好世界。";
// 40 repeats of four words make 160 words, more than the 16 or 64 positions of the models it is
// used with.
std::string long_text() {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "retrieval embedding model text ";
  return s;
}

// The ids the pass feeds the encoder: prefix + text, markers added, cut to max_len.
std::vector<std::uint32_t> pass_ids(const LocalEmbedder& model, const std::string& prefix, const std::string& text) {
  // Repeats the preparation outside embed_texts, so that the reference script can be given the
  // same ids. The cut drops the tail whatever stands there, a marker included; a change to how the
  // pass cuts its input has to be followed here.
  auto ids = model.tokenizer.encode(prefix + text, true).ids;
  if (ids.size() > model.max_len) ids.resize(model.max_len);
  return ids;
}

// Sums in double, so that rounding in the check itself stays far below the 1e-5 tolerance.
void expect_unit(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double(x) * x;
  EXPECT_NEAR(std::sqrt(sum), 1.0, 1e-5);
}

// The options go to the generator as they are. The name becomes part of the gtest name, so it may
// hold only letters, digits and underscores, and must be unique in the suite.
struct Variant {
  std::string name;
  std::vector<std::string> options;
};

class EmbedModelVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(EmbedModelVariants, VectorsMatchTheReferenceForward) {
  SKIP_WITHOUT_NUMPY();
  const fs::path dir = gen::model_dir(GetParam().options);
  ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", dir.c_str());
  const std::vector<std::string> texts{kEnglish, kChinese, long_text()};
  const auto vectors = embed_texts(texts, false);
  ASSERT_TRUE(vectors.has_value());
  ASSERT_EQ(vectors->size(), texts.size());

  // The reference script takes token ids and not text, so the ids are rebuilt with the tokenizer
  // of the same model. The prefix must be the one embed_texts uses when its query flag is false.
  const auto model = shared_local_model(dir);
  std::vector<std::vector<std::uint32_t>> ids;
  for (const auto& t : texts) ids.push_back(pass_ids(*model, "passage: ", t));
  // The long text really is cut: it fills the position table exactly.
  EXPECT_EQ(ids[2].size(), model->max_len);
  // Without this the size check above would also pass for a text that happened to fit exactly.
  EXPECT_GT(model->tokenizer.encode("passage: " + texts[2], true).ids.size(), model->max_len);
  ts::TempDir scratch;
  const auto expected = gen::reference_vectors(dir, ids, scratch.path());
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t t = 0; t < texts.size(); ++t) {
    ASSERT_EQ((*vectors)[t].size(), 64u);
    ASSERT_EQ(expected[t].size(), 64u);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR((*vectors)[t][i], expected[t][i], 1e-5) << "text " << t << " [" << i << "]";
    expect_unit((*vectors)[t]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generated, EmbedModelVariants,
    ::testing::Values(Variant{"F32", {"--max-pos", "64"}}, Variant{"F16", {"--dtype", "F16", "--max-pos", "64"}},
                      Variant{"BF16", {"--dtype", "BF16", "--max-pos", "64"}},
                      Variant{"Prefixed", {"--prefix", "bert", "--max-pos", "64"}},
                      Variant{"GeluTanh", {"--act", "geluapproximate", "--max-pos", "64"}},
                      Variant{"Relu", {"--act", "relu", "--max-pos", "64"}},
                      Variant{"ShortPositions", {"--max-pos", "16"}}),
    [](const auto& info) { return info.param.name; });

TEST(EmbedModel, QueryAndPassagePrefixesGiveDifferentVectors) {
  SKIP_WITHOUT_NUMPY();
  ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", gen::model_dir({"--max-pos", "64"}).c_str());
  const auto q = embed_texts({kEnglish}, true);
  const auto p = embed_texts({kEnglish}, false);
  ASSERT_TRUE(q && p);
  EXPECT_NE(q->front(), p->front());
  // Equal options lead model_dir to the same directory, so this is the model that made q. The
  // comparison below is exact, which ties the query flag to the literal prefix "query: ".
  const auto model = shared_local_model(gen::model_dir({"--max-pos", "64"}));
  EXPECT_EQ(embed_one(*model, "query: ", kEnglish), q->front());
}

TEST(EmbedModel, EmptyListGivesNoneWithTheNoVectorsMessage) {
  SKIP_WITHOUT_NUMPY();
  ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", gen::model_dir({"--max-pos", "64"}).c_str());
  ts::LogCapture cap;
  // An empty list ends in the same message as a batch in which each text failed, and gives no
  // value instead of an empty list of rows.
  EXPECT_FALSE(embed_texts({}, true).has_value());
  const auto lines = cap.text();
  EXPECT_NE(lines.find("local embed failed, falling back: local embed produced no usable vectors (every text failed)"),
            std::string::npos)
      << lines;
}

TEST(EmbedModel, TextThatFailsIsNamedAndTheOthersGoOn) {
  SKIP_WITHOUT_NUMPY();
  // A limit beyond the position table lets a long text reach the encoder,
  // which refuses it: that text fails, its neighbours do not.
  LocalEmbedder model = load_local_model(gen::model_dir({"--max-pos", "16"}));
  model.max_len = 1000;
  ts::LogCapture cap;
  const auto entries = embed_each(model, "query: ", std::vector<std::string>{"hello world", long_text(), "中文"});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0] && entries[2]);
  EXPECT_FALSE(entries[1]);
  const auto lines = cap.lines();
  // Exactly one line is expected, so the two texts that succeed must log nothing.
  ASSERT_EQ(lines.size(), 1u) << cap.text();
  EXPECT_NE(lines[0].find("local embed: text 1 failed (sequence of "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" exceeds the 16 positions); zero-filling to keep the batch"), std::string::npos) << lines[0];
}

TEST(EmbedModel, FailedRowsAreZerosAsWideAsTheFirstVector) {
  // The width comes from the first vector present: {0.6, 0.8} has 2 values, so rows 0 and 2 become
  // {0, 0}. When no vector is present, as in the two calls below, there is no width to take and
  // the result is none.
  const auto rows = fill_failed_rows({std::nullopt, std::vector<float>{0.6f, 0.8f}, std::nullopt});
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, (std::vector<std::vector<float>>{{0, 0}, {0.6f, 0.8f}, {0, 0}}));
  EXPECT_FALSE(fill_failed_rows({std::nullopt, std::nullopt}).has_value());
  EXPECT_FALSE(fill_failed_rows({}).has_value());
}

TEST(EmbedModel, MissingModelFilesFailTheLoadAndARepairIsPickedUp) {
  SKIP_WITHOUT_NUMPY();
  ts::TempDir tmp;
  const fs::path dir = tmp.path() / "model";
  fs::create_directories(dir);
  ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", dir.c_str());
  {
    ts::LogCapture cap;
    // The directory exists but is empty, so the load fails. That failure must not be remembered
    // for the path: after the copy below, the same process has to load the model from the same
    // directory.
    EXPECT_FALSE(embed_texts({kEnglish}, true).has_value());
    EXPECT_NE(cap.text().find("local embed failed, falling back: "), std::string::npos);
  }
  gen::copy_model({"--max-pos", "64"}, dir);
  const auto vectors = embed_texts({kEnglish}, true);
  ASSERT_TRUE(vectors.has_value());
  expect_unit(vectors->front());
}

// --- damaged models ---------------------------------------------------------

void rewrite(const fs::path& file, const std::function<void(std::string&)>& change) {
  std::string bytes = ts::read_file(file);
  change(bytes);
  ts::write_file(file, bytes);
}

// Changes the first match only. The ASSERT returns from this helper and not from the test, so when
// the text is not found the test is marked as failed but goes on with the file unchanged. The
// patterns passed in must match the generated JSON to the letter, spaces included.
void replace_once(std::string& s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

// One way to break a model: apply edits a private copy in the given directory, and expected must
// occur in the message of the error that loading it then throws.
struct Damage {
  std::string name;
  std::function<void(const fs::path&)> apply;
  std::string expected;  // a piece of the load error
};

TEST(EmbedModel, DamagedModelsAreLoadErrors) {
  SKIP_WITHOUT_NUMPY();
  // The header case relies on the safetensors layout, in which the first 8 bytes hold the header
  // length as a little-endian number. Setting byte 6 to 1 adds 2^48 to it, far past the end of the
  // file. The config cases keep the JSON valid, so the error has to come from checking the values
  // and not from broken syntax.
  const std::vector<Damage> damages{
      {"truncated data", [](const fs::path& d) { fs::resize_file(d / "model.safetensors", fs::file_size(d / "model.safetensors") - 100); },
       "reaches byte"},
      {"header length past the end",
       [](const fs::path& d) { rewrite(d / "model.safetensors", [](std::string& b) { b[6] = 1; }); }, "header length"},
      {"hidden size differs", [](const fs::path& d) { rewrite(d / "config.json", [](std::string& b) { replace_once(b, "\"hidden_size\": 64", "\"hidden_size\": 32"); }); },
       "has shape"},
      {"heads do not divide hidden", [](const fs::path& d) { rewrite(d / "config.json", [](std::string& b) { replace_once(b, "\"num_attention_heads\": 4", "\"num_attention_heads\": 5"); }); },
       "not a multiple"},
      {"more layers than stored", [](const fs::path& d) { rewrite(d / "config.json", [](std::string& b) { replace_once(b, "\"num_hidden_layers\": 2", "\"num_hidden_layers\": 3"); }); },
       "missing tensor `encoder.layer.2."},
      {"missing pad_token_id", [](const fs::path& d) { rewrite(d / "config.json", [](std::string& b) { replace_once(b, "\"pad_token_id\": 0,", ""); }); },
       "missing field `pad_token_id`"},
      {"negative layer count", [](const fs::path& d) { rewrite(d / "config.json", [](std::string& b) { replace_once(b, "\"num_hidden_layers\": 2", "\"num_hidden_layers\": -2"); }); },
       "line"},
      {"token id beyond the vocabulary", [](const fs::path& d) { rewrite(d / "tokenizer.json", [](std::string& b) { replace_once(b, "\"vocab\": {", "\"vocab\": {\"zzzz\": 9000, "); }); },
       "beyond the model's vocabulary"},
      {"prefix without model_type", [](const fs::path& d) { rewrite(d / "config.json", [](std::string& b) { replace_once(b, "\"model_type\": \"bert\"", "\"model_type\": null"); }); },
       "missing tensor `embeddings.word_embeddings.weight`"},
  };
  ts::TempDir tmp;
  for (std::size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(damages[i].name);
    // This case needs tensors stored under prefixed names. With model_type set to null, the loader
    // is expected to look for the plain names and report the first one as missing; on the default
    // variant, those names would be found.
    const bool prefixed = damages[i].name == "prefix without model_type";
    const fs::path dir = gen::copy_model(prefixed ? std::vector<std::string>{"--prefix", "bert"} : std::vector<std::string>{}, tmp.path() / std::to_string(i));
    damages[i].apply(dir);
    // Loads directly and not through the shared cache. Only Error counts as a proper refusal:
    // another exception type escapes the handler and fails the test, and a load that succeeds is
    // recorded as a failure without ending the loop.
    try {
      (void)load_local_model(dir);
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(damages[i].expected), std::string::npos) << e.what();
    }
  }
}

TEST(EmbedModel, ConfigDefaultsAndLenientMaxLen) {
  SKIP_WITHOUT_NUMPY();
  ts::TempDir tmp;
  const fs::path dir = gen::copy_model({"--max-pos", "64"}, tmp.path() / "m");
  rewrite(dir / "config.json", [](std::string& b) {
    // Removes one key, which must then fall back to a default. The next edit uses use_cache merely
    // as a place to insert an unknown key with a nested value, which the config reader has to
    // skip.
    replace_once(b, "\"position_embedding_type\": \"absolute\",", "");
    replace_once(b, "\"use_cache\": true", "\"use_cache\": false, \"unknown_key\": [1, {\"a\": 2}]");
  });
  EXPECT_EQ(load_local_model(dir).max_len, 64u);
}

TEST(EmbedModel, EncoderRefusesOutOfRangeInputs) {
  SKIP_WITHOUT_NUMPY();
  const auto model = shared_local_model(gen::model_dir({"--max-pos", "64"}));
  const std::vector<std::uint32_t> zeros(3, 0), ones(3, 1);
  // Each refused call breaks a single rule, so that no other check can hide a missing one: the id
  // 9000 in a list of valid length, then a 2 in the second list, then 65 positions where the model
  // has 64. The last call uses exactly 64 and must pass, which fixes the limit at its edge.
  const std::vector<std::uint32_t> too_big{2, 9000, 3};
  EXPECT_THROW(model->model.forward(too_big, zeros, ones), Error);
  EXPECT_THROW(model->model.forward(zeros, std::vector<std::uint32_t>{0, 2, 0}, ones), Error);
  const std::vector<std::uint32_t> long_ids(65, 5), long_zero(65, 0), long_ones(65, 1);
  EXPECT_THROW(model->model.forward(long_ids, long_zero, long_ones), Error);
  EXPECT_NO_THROW(model->model.forward(std::vector<std::uint32_t>(64, 5), std::vector<std::uint32_t>(64, 0), std::vector<std::uint32_t>(64, 1)));
}

TEST(EmbedModel, MaskedPositionsAreNotAttendedTo) {
  SKIP_WITHOUT_NUMPY();
  const auto model = shared_local_model(gen::model_dir({"--max-pos", "64"}));
  // The padded list is the same four tokens with two zeros added and masked out. States are
  // row-major, so the first 4 * cols values are the rows of the real tokens; the two padding rows
  // are not compared.
  const std::vector<std::uint32_t> ids{2, 120, 130, 3}, padded{2, 120, 130, 3, 0, 0};
  const auto plain = model->model.forward(ids, std::vector<std::uint32_t>(4, 0), std::vector<std::uint32_t>(4, 1));
  const auto masked =
      model->model.forward(padded, std::vector<std::uint32_t>(6, 0), std::vector<std::uint32_t>{1, 1, 1, 1, 0, 0});
  ASSERT_EQ(masked.rows, 6u);
  for (std::size_t i = 0; i < 4 * plain.cols; ++i) EXPECT_NEAR(masked.values[i], plain.values[i], 1e-5) << i;
  // Without the mask the padding changes the real tokens' states.
  const auto unmasked = model->model.forward(padded, std::vector<std::uint32_t>(6, 0), std::vector<std::uint32_t>(6, 1));
  // Guards the check above against passing for no reason: if padding had no effect even without
  // the mask, equal states would prove nothing.
  double diff = 0;
  for (std::size_t i = 0; i < 4 * plain.cols; ++i) diff += std::abs(unmasked.values[i] - plain.values[i]);
  EXPECT_GT(diff, 1e-2);
}

// --- cache ---------------------------------------------------------------------

TEST(EmbedModel, TwoFirstCallersAtOnceBothGetCorrectVectorsAndOneModelStaysCached) {
  SKIP_WITHOUT_NUMPY();
  ts::TempDir tmp;
  // A fresh copy has a path that no earlier test has loaded, so both threads can arrive before a
  // model is cached for it. A directory straight from model_dir might already be in the cache.
  const fs::path dir = gen::copy_model({"--max-pos", "64"}, tmp.path() / "fresh");
  ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", dir.c_str());
  std::optional<std::vector<std::vector<float>>> a, b;
  std::thread ta([&] { a = embed_texts({kEnglish, kChinese}, true); });
  std::thread tb([&] { b = embed_texts({kEnglish, kChinese}, true); });
  // Both joins must come before a and b are read, since each is written by its own thread without
  // a lock.
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  const auto cached = shared_local_model(dir);
  // Compares the returned pointers: a trailing slash or a "." in the path must lead to the same
  // cached model and not to a second load.
  EXPECT_EQ(shared_local_model(dir / ""), cached);
  EXPECT_EQ(shared_local_model(dir / "." / ""), cached);
  std::vector<std::vector<std::uint32_t>> ids{pass_ids(*cached, "query: ", kEnglish), pass_ids(*cached, "query: ", kChinese)};
  const auto expected = gen::reference_vectors(dir, ids, tmp.path());
  for (std::size_t t = 0; t < 2; ++t)
    for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR((*a)[t][i], expected[t][i], 1e-5);
  // Files replaced on disk are not seen by this process any more.
  fs::remove(dir / "model.safetensors");
  // The weights file is gone, so this succeeds only if the model already in memory is used.
  EXPECT_TRUE(embed_texts({kEnglish}, true).has_value());
}

// --- model directory ------------------------------------------------------------

TEST(EmbedModelDir, EnvironmentRules) {
  ts::TempDir tmp;
  const fs::path explicit_dir = tmp.path() / "explicit";
  const fs::path home = tmp.path() / "home";
  const fs::path profile = tmp.path() / "profile";
  fs::create_directories(explicit_dir);
  fs::create_directories(home / ".tolvar" / "embed-model");
  fs::create_directories(profile / ".tolvar" / "embed-model");
  ts::write_file(tmp.path() / "plain", "x");
  const std::string plain = (tmp.path() / "plain").string();
  const std::string missing = (tmp.path() / "nothing").string();
  const fs::path home_model = home / ".tolvar" / "embed-model";
  const fs::path profile_model = profile / ".tolvar" / "embed-model";

  // For the three variables, nullopt means unset and an empty string means set but empty, which
  // the rules treat differently for HOME. An expected value of nullopt means that no model
  // directory is found.
  struct Case {
    const char* name;
    std::optional<std::string> var, home, profile;
    std::optional<fs::path> expected;
  };
  // The variable wins as soon as it names a directory, even an empty one; if it is empty, names a
  // regular file or names nothing, the home directory is tried. An empty HOME still counts as set,
  // so USERPROFILE is not consulted and the result is none, although the profile does hold a model
  // directory.
  const std::vector<Case> cases{
      {"variable names a directory without files", explicit_dir.string(), home.string(), std::nullopt, explicit_dir},
      {"variable empty", std::string(), home.string(), std::nullopt, home_model},
      {"variable names a regular file", plain, home.string(), std::nullopt, home_model},
      {"variable names nothing", missing, home.string(), std::nullopt, home_model},
      {"empty HOME beats USERPROFILE", std::nullopt, std::string(), profile.string(), std::nullopt},
      {"HOME unset, USERPROFILE used", std::nullopt, std::nullopt, profile.string(), profile_model},
      {"home without the model directory", std::nullopt, tmp.path().string(), std::nullopt, std::nullopt},
      {"no home at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three variables are set in each case, so that the caller's own environment cannot decide
    // the result.
    ts::ScopedEnv var("TOLVAR_EMBED_MODEL_DIR", c.var);
    ts::ScopedEnv h("HOME", c.home);
    ts::ScopedEnv p("USERPROFILE", c.profile);
    EXPECT_EQ(local_embed_model_dir(), c.expected);
    // Where no directory is found, embedding must give none as well. The other cases stop at the
    // path, since their directories hold no model files.
    if (!c.expected) {
      EXPECT_FALSE(embed_texts({"x"}, true).has_value());
    }
  }
}

}  // namespace
}  // namespace tolvar::knowledge::embed

// Sources compiled after this one in the same unit must not see the macro.
#undef SKIP_WITHOUT_NUMPY

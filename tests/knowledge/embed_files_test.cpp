// The model files on their own: the safetensors reader, the configuration
// reader and the readiness test of the model directory.

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "knowledge/embed/bert_config.hpp"
#include "knowledge/embed/local_model.hpp"
#include "knowledge/embed/safetensors.hpp"
#include "platform/collected_run.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge::embed {
namespace {

namespace fs = std::filesystem;
namespace ts = tolvar::test_support;

// Writes the low byte first whatever the host's byte order: 1000 is 0x3E8 and becomes E8 03
// followed by six zero bytes.
std::string u64_le(std::uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// Layout of the format: an 8-byte header length, the JSON header, then the data. `data_offsets`
// count from the first data byte, so a header can grow without changing them. The length written
// here is always correct; tests that need a wrong one call `u64_le` themselves.
std::string safetensors_file(const std::string& header, const std::string& data) {
  return u64_le(header.size()) + header + data;
}

// Copies the floats as they lie in memory, which is the format's little-endian order on a
// little-endian host.
std::string f32_bytes(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) out.append(reinterpret_cast<const char*>(&v), 4);
  return out;
}

// --- safetensors ---------------------------------------------------------------

TEST(Safetensors, ReadsEveryStoredType) {
  // The explicit length of 4 is needed because the bytes include zeros, and a string built from a
  // plain literal would stop at the first one.
  const std::string data = f32_bytes({1.5f, -2.0f}) + std::string("\x00\x3C\x00\xC0", 4)  // F16 1, -2
                           + std::string("\x80\x3F\x40\xC0", 4);                            // BF16 1, -3
  const std::string header =
      R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
      R"("b":{"dtype":"F16","shape":[1,2],"data_offsets":[8,12]},"c":{"dtype":"BF16","shape":[2],"data_offsets":[12,16]}})";
  const TensorMap t = parse_safetensors(safetensors_file(header, data));
  // Three and not four: `__metadata__` sits beside the tensors in the header but is not one of
  // them.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at("a").values, (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(t.at("b").values, (std::vector<float>{1.0f, -2.0f}));
  // The shape is kept apart from the values, which stay one flat list.
  EXPECT_EQ(t.at("b").shape, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(t.at("c").values, (std::vector<float>{1.0f, -3.0f}));
}

TEST(Safetensors, InPlaceReadingViewsAlignedFloatsAndCopiesTheRest) {
  // F32 at data offsets 0 and 10: with an 8-byte length and a header padded
  // to a multiple of 4, the first lies aligned in the buffer, the second not.
  const std::string data = f32_bytes({1.5f, -2.0f}) + std::string("\x00\x3C", 2) + f32_bytes({4.0f});
  // The half-width tensor `h` takes up two bytes, 8 to 10, just to push `u` to an offset that is
  // not a multiple of 4.
  std::string header =
      R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"h":{"dtype":"F16","shape":[1],"data_offsets":[8,10]},)"
      R"("u":{"dtype":"F32","shape":[1],"data_offsets":[10,14]}})";
  while (header.size() % 4 != 0) header += ' ';
  // A buffer whose start is 4-aligned, as a mapping's is.
  const std::string file = safetensors_file(header, data);
  // A vector of floats guarantees 4-byte alignment, which a string's buffer does not promise.
  // Rounding up matters: 8 bytes of length, a header padded to a multiple of 4 and 14 bytes of
  // data leave a remainder of 2, so plain division would allocate two bytes too few for the copy.
  std::vector<float> storage((file.size() + 3) / 4);
  std::memcpy(storage.data(), file.data(), file.size());
  // Spans the exact file size, so the two spare bytes from rounding are not taken for data.
  const std::string_view bytes(reinterpret_cast<const char*>(storage.data()), file.size());

  // Tensors read this way may point into `storage`, so the buffer has to outlive the map.
  const TensorMap in_place = parse_safetensors_in_place(bytes);
  const TensorMap copied = parse_safetensors(bytes);
  ASSERT_EQ(in_place.size(), 3u);
  // `floats()` gives the values wherever they are held, so viewed and copied tensors can be
  // compared in the same way.
  const auto floats = [](const Tensor& t) { return std::vector<float>(t.floats().begin(), t.floats().end()); };
  EXPECT_EQ(floats(in_place.at("a")), (std::vector<float>{1.5f, -2.0f}));
  // Equal values would not prove that nothing was copied; the address does. Tensor `a` begins
  // right after the 8 length bytes and the header.
  EXPECT_EQ(in_place.at("a").in_place.data(), reinterpret_cast<const float*>(bytes.data() + 8 + header.size()));
  EXPECT_TRUE(in_place.at("a").values.empty());
  EXPECT_EQ(floats(in_place.at("h")), (std::vector<float>{1.0f}));
  // Half floats have to be widened to 32 bits, so there are no floats in the buffer to point at,
  // whatever the alignment.
  EXPECT_TRUE(in_place.at("h").in_place.empty());
  EXPECT_EQ(floats(in_place.at("u")), (std::vector<float>{4.0f}));
  EXPECT_TRUE(in_place.at("u").in_place.empty()) << "an unaligned tensor is copied";
  // The copying reader never points into the buffer, even for the aligned tensor, and both readers
  // must agree on each value.
  for (const auto& [name, tensor] : copied) {
    EXPECT_TRUE(tensor.in_place.empty()) << name;
    EXPECT_EQ(floats(tensor), floats(in_place.at(name))) << name;
  }
}

TEST(Safetensors, HalfWideningKeepsSpecialValues) {
  EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));        // smallest subnormal
  EXPECT_EQ(half_to_float(0x03FF), std::ldexp(1023.0f, -24));     // largest subnormal
  EXPECT_EQ(half_to_float(0x0400), std::ldexp(1.0f, -14));        // smallest normal
  // Largest finite half: (2 - 2^-10) * 2^15 = 65504. The next bit pattern is already infinity.
  EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
  EXPECT_EQ(half_to_float(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
  // NaN compares unequal to itself, so it needs `isnan` in place of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));
  // Negative zero equals zero in a comparison, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(half_to_float(0x8000)));
  EXPECT_EQ(half_to_float(0x8001), -std::ldexp(1.0f, -24));
  // A bfloat16 is the upper half of a 32-bit float, so this widens to 0x7FC00000, a NaN.
  EXPECT_TRUE(std::isnan(bfloat16_to_float(0x7FC0)));
}

TEST(Safetensors, DamagedFilesAreErrors) {
  const std::string data = f32_bytes({1, 2, 3, 4});
  // Wraps the fields of a single tensor `w`, so that each case spells out only the part that is
  // wrong.
  auto entry = [](const std::string& rest) { return "{\"w\":{" + rest + "}}"; };
  // The data is 16 bytes long, and a case departs from a valid file in one respect. Offsets 4 to
  // 20 end past the data; shape [2,3] needs 24 bytes; four F16 values need only 8. The largest
  // header length plus 8 wraps round to 7, which would look as if it fitted the 10-byte file. The
  // I64 entry has a matching size, so only its type can be refused, and the repeated `w` is valid
  // both times.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"short", std::string("\x01\x02", 2)},
      {"header past the end", u64_le(1000) + "{}"},
      {"header length overflow", u64_le(std::numeric_limits<std::uint64_t>::max()) + "{}"},
      {"not an object", safetensors_file("[1,2]", data)},
      {"not JSON", safetensors_file("{\"w\":", data)},
      {"offsets outside the data", safetensors_file(entry(R"("dtype":"F32","shape":[4],"data_offsets":[4,20])"), data)},
      {"offsets reversed", safetensors_file(entry(R"("dtype":"F32","shape":[0],"data_offsets":[8,4])"), data)},
      {"shape needs more bytes", safetensors_file(entry(R"("dtype":"F32","shape":[2,3],"data_offsets":[0,16])"), data)},
      {"dtype needs fewer bytes", safetensors_file(entry(R"("dtype":"F16","shape":[4],"data_offsets":[0,16])"), data)},
      {"shape product overflows",
       safetensors_file(entry(R"("dtype":"F32","shape":[4294967296,4294967296,4],"data_offsets":[0,16])"), data)},
      {"unknown dtype", safetensors_file(entry(R"("dtype":"I64","shape":[2],"data_offsets":[0,16])"), data)},
      {"three offsets", safetensors_file(entry(R"("dtype":"F32","shape":[4],"data_offsets":[0,8,16])"), data)},
      {"negative shape", safetensors_file(entry(R"("dtype":"F32","shape":[-4],"data_offsets":[0,16])"), data)},
      {"missing shape", safetensors_file(entry(R"("dtype":"F32","data_offsets":[0,16])"), data)},
      {"duplicate name",
       safetensors_file(R"({"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]},"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})",
                        data)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The exception must be the project's `Error`; one escaping from the JSON library would fail
    // the case.
    EXPECT_THROW(parse_safetensors(bytes), Error);
  }
}

TEST(Safetensors, MutatedHeadersNeverCrash) {
  const std::string data = f32_bytes({1, 2, 3, 4, 5, 6}) + std::string("\x00\x3C\x00\x3C", 4);
  const std::string header =
      R"({"__metadata__":{"k":"v"},"a.weight":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)"
      R"("b":{"dtype":"F16","shape":[2],"data_offsets":[24,28]}})";
  const std::string valid = safetensors_file(header, data);
  // If the starting file did not parse, nearly all rounds would end in an error and prove little.
  ASSERT_EQ(parse_safetensors(valid).size(), 2u);
  const std::string alphabet = "{}[]\":,0123456789-eE.FBI6 \\x\x00\xff";
  // The seed is fixed and this generator's sequence is set by the C++ standard, so a failing round
  // comes back on each run.
  std::mt19937 rng(20240611);
  int parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = valid;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Aims at the length field and the header, using their original size. Four edits remove at
      // most 12 bytes and 28 bytes of data follow, so the index stays inside the string even after
      // earlier erasures.
      const std::size_t at = rng() % (8 + header.size());
      switch (rng() % 3) {
        // Characters that JSON headers are made of give inputs that are nearly valid and get
        // further into the parser than random bytes do.
        case 0: bytes[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: bytes[at] = static_cast<char>(rng()); break;
        default: bytes.erase(at, 1 + rng() % 3); break;
      }
    }
    // Only `Error` is caught below, so any other exception fails the test.
    try {
      const TensorMap t = parse_safetensors(bytes);
      for (const auto& [name, tensor] : t) {
        // A mutated file that still parses must make sense: the product of its shape has to equal
        // the number of values. Starting at 1 makes an empty shape count as one value.
        std::size_t count = 1;
        for (auto d : tensor.shape) count *= d;
        ASSERT_EQ(count, tensor.values.size()) << name;
      }
      ++parsed;
    } catch (const Error&) {
    }
  }
  EXPECT_GT(parsed, 0);  // some mutations (digits inside metadata, say) stay valid
}

// --- configuration --------------------------------------------------------------

const std::string kConfig = R"({
  "vocab_size": 100, "hidden_size": 8, "num_hidden_layers": 1, "num_attention_heads": 2,
  "intermediate_size": 16, "hidden_act": "gelu", "hidden_dropout_prob": 0.1,
  "max_position_embeddings": 32, "type_vocab_size": 2, "initializer_range": 0.02,
  "layer_norm_eps": 1e-12, "pad_token_id": 0, "architectures": ["BertModel"]
})";

// Changes the first match of `from` in the base configuration. The text must match it exactly,
// spaces included: if it is not found, `replace` throws `std::out_of_range`, so a mistyped case
// cannot pass unnoticed.
std::string with(const std::string& from, const std::string& to) {
  std::string s = kConfig;
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(BertConfig, DefaultsAndValues) {
  const BertConfig c = parse_bert_config(kConfig);
  EXPECT_EQ(c.hidden_size, 8u);
  EXPECT_EQ(c.hidden_act, HiddenAct::Gelu);
  // The base configuration does not mention this field or the three checked below, so these are
  // the values for absent keys.
  EXPECT_EQ(c.position_embedding_type, PositionEmbeddingType::Absolute);
  EXPECT_FALSE(c.use_cache);
  EXPECT_FALSE(c.classifier_dropout);
  EXPECT_FALSE(c.model_type);
  const BertConfig e = parse_bert_config(with("\"hidden_act\": \"gelu\"", "\"hidden_act\": \"geluapproximate\""));
  EXPECT_EQ(e.hidden_act, HiddenAct::GeluApproximate);
  // A new field is added by replacing an existing one with itself plus the addition, which keeps
  // the JSON valid.
  const BertConfig f = parse_bert_config(with("\"pad_token_id\": 0", "\"pad_token_id\": 0, \"model_type\": \"bert\""));
  EXPECT_EQ(f.model_type, std::optional<std::string>("bert"));
}

TEST(BertConfig, StrictErrorsNameTheProblemAndPosition) {
  // Each entry pairs one altered configuration with a fragment of the message it must cause.
  // Renaming `pad_token_id` to `x` reports the missing field and not the unknown key.
  const std::vector<std::pair<std::string, std::string>> cases{
      {with("\"pad_token_id\": 0", "\"x\": 0"), "missing field `pad_token_id`"},
      {with("\"pad_token_id\": 0", "\"pad_token_id\": 0, \"pad_token_id\": 1"), "duplicate field `pad_token_id`"},
      {with("\"vocab_size\": 100", "\"vocab_size\": -100"), "invalid value"},
      {with("\"vocab_size\": 100", "\"vocab_size\": 100.5"), "expected u64"},
      {with("\"vocab_size\": 100", "\"vocab_size\": \"100\""), "invalid type"},
      {with("\"hidden_act\": \"gelu\"", "\"hidden_act\": \"swish\""), "unknown variant `swish`"},
      {with("\"pad_token_id\": 0", "\"pad_token_id\": 0, \"position_embedding_type\": \"relative_key\""), "unknown variant"},
      {with("\"pad_token_id\": 0", "\"pad_token_id\": 0, \"use_cache\": 1"), "invalid type"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    try {
      (void)parse_bert_config(text);
      // Reached only when the parser returned normally, which for these inputs is itself the
      // failure.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(expected), std::string::npos) << what;
      // The position is required of each message, including the one for a missing field, which has
      // no single place in the text.
      EXPECT_NE(what.find(" at line "), std::string::npos) << what;
    }
  }
}

// Unlike the strict reader, this one does not throw on these inputs: zero, a number in quotes, an
// absent key and text that is not JSON all give 512.
TEST(BertConfig, MaxLenIsLenient) {
  EXPECT_EQ(read_max_len(kConfig), 32u);
  EXPECT_EQ(read_max_len(with("\"max_position_embeddings\": 32", "\"max_position_embeddings\": 0")), 512u);
  EXPECT_EQ(read_max_len(with("\"max_position_embeddings\": 32", "\"max_position_embeddings\": \"32\"")), 512u);
  // The comma is removed along with the key, so the JSON stays valid and it is the absent key that
  // is tested.
  EXPECT_EQ(read_max_len(with("\"max_position_embeddings\": 32,", "")), 512u);
  EXPECT_EQ(read_max_len("not json"), 512u);
  // The strict reader's failures do not touch the limit.
  EXPECT_EQ(read_max_len(with("\"hidden_act\": \"gelu\"", "\"hidden_act\": 7")), 32u);
}

// --- readiness --------------------------------------------------------------------

constexpr std::uint64_t kMiB = 1024 * 1024;

// A model directory whose weights file has `size` bytes and begins with `header_len`.
fs::path ready_fixture(const fs::path& dir, std::uint64_t size, std::uint64_t header_len,
                       const std::string& config = "{}", const std::string& tokenizer = "{}") {
  fs::create_directories(dir);
  ts::write_file(dir / "config.json", config);
  ts::write_file(dir / "tokenizer.json", tokenizer);
  // The header area is filled with spaces and is never valid JSON. Cases that still count as ready
  // therefore show that the check looks at the file's size and stated length, not at the header's
  // content.
  std::string weights = u64_le(header_len);
  // `size` is the total and includes the 8 length bytes already written.
  weights.resize(size, ' ');
  ts::write_file(dir / "model.safetensors", weights);
  return dir;
}

struct ReadyCase {
  const char* name;
  // Builds the files only when called, in the directory it is given, so two tests can use the same
  // table with their own temporary directories.
  std::function<fs::path(const fs::path&)> make;
  bool ready;
};

std::vector<ReadyCase> ready_cases() {
  // Cases sit on both sides of each limit. A header of 1 MiB - 8 ends exactly at the end of the
  // file, and 1 MiB - 7 is one byte too long. The largest 64-bit value less 3, plus 8, wraps to 4
  // and would seem to fit if the sum were not checked. White space before the brace is passed over
  // only for a short stretch: four characters are fine, sixteen are not.
  return {
      {"exactly 1 MiB, header fills it", [](const fs::path& d) { return ready_fixture(d, kMiB, kMiB - 8); }, true},
      {"white space before the brace",
       [](const fs::path& d) { return ready_fixture(d, kMiB, 16, " \t\r\n{}", "\n\n{"); }, true},
      {"one byte short of 1 MiB", [](const fs::path& d) { return ready_fixture(d, kMiB - 1, 16); }, false},
      {"header length 0", [](const fs::path& d) { return ready_fixture(d, kMiB, 0); }, false},
      {"header one past the end", [](const fs::path& d) { return ready_fixture(d, kMiB, kMiB - 7); }, false},
      {"header length + 8 overflows",
       [](const fs::path& d) { return ready_fixture(d, kMiB, std::numeric_limits<std::uint64_t>::max() - 3); }, false},
      {"byte-order mark before the brace",
       [](const fs::path& d) { return ready_fixture(d, kMiB, 16, "\xEF\xBB\xBF{}"); }, false},
      {"16 spaces before the brace",
       [](const fs::path& d) { return ready_fixture(d, kMiB, 16, "{}", std::string(16, ' ') + "{}"); }, false},
      {"empty config", [](const fs::path& d) { return ready_fixture(d, kMiB, 16, ""); }, false},
  };
}

TEST(EmbedReadiness, Table) {
  ts::TempDir tmp;
  int i = 0;
  for (const auto& c : ready_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps files of one from making up for what another lacks.
    const fs::path dir = c.make(tmp.path() / std::to_string(i++));
    // Lasts for one round. The directory has to be looked up anew at each call, or the first
    // case's answer would be repeated for the rest.
    ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", dir.c_str());
    EXPECT_EQ(local_embed_model_ready(), c.ready);
  }
}

// Run only inside the child process of the test below, so that the
// process-wide warning flag starts unset whatever ran before.
TEST(EmbedReadinessChild, OneWarningPerProcess) {
  // In an ordinary run of the suite this test is skipped, since an earlier test may already have
  // used up the single warning.
  if (!std::getenv("TOLVAR_TEST_READINESS_CHILD")) GTEST_SKIP() << "runs in a child process only";
  ts::TempDir tmp;
  ts::LogCapture cap;
  // Never installed: a missing file is silent.
  const fs::path partial = ready_fixture(tmp.path() / "partial", kMiB, 16);
  // Takes away one of the three files, which counts as not installed rather than damaged.
  fs::remove(partial / "tokenizer.json");
  {
    ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", partial.c_str());
    EXPECT_FALSE(local_embed_model_ready());
  }
  // Has to come before the loop: afterwards the log holds the warning from the damaged
  // directories.
  EXPECT_EQ(cap.text(), "");
  int i = 0;
  fs::path first_damaged;
  for (const auto& c : ready_cases()) {
    // Cases that are ready would add nothing to the log, so only damaged ones are built.
    if (c.ready) continue;
    const fs::path dir = c.make(tmp.path() / std::to_string(i++));
    // Remembered because the single warning names the directory that was tried first.
    if (first_damaged.empty()) first_damaged = dir;
    ts::ScopedEnv env("TOLVAR_EMBED_MODEL_DIR", dir.c_str());
    EXPECT_FALSE(local_embed_model_ready()) << c.name;
  }
  const auto lines = cap.lines();
  // Seven damaged directories were tried, and one line must be all that was logged.
  ASSERT_EQ(lines.size(), 1u) << cap.text();
  EXPECT_NE(lines[0].find("local embed model cache at " + first_damaged.string() +
                          " looks corrupt/incomplete; using BM25 (the npm wrapper re-downloads it on the next launch)"),
            std::string::npos)
      << lines[0];
}

TEST(EmbedReadiness, WarnsOncePerProcess) {
  platform::SpawnOptions options;
  // On Linux this link leads to the running executable, so the test starts its own binary again as
  // a new process with fresh global state.
  options.program = fs::read_symlink("/proc/self/exe").string();
  // Must match the child test's full name; if that test is renamed, the filter selects nothing.
  options.args = {"--gtest_filter=EmbedReadinessChild.OneWarningPerProcess"};
  // Lifts the skip at the top of the child test.
  options.env = {{"TOLVAR_TEST_READINESS_CHILD", "1"}};
  const auto run = platform::run_collected(options, platform::Deadline::after(std::chrono::seconds(120)));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // An exit code of 0 is not enough, since a filter that matches no test can also end that way.
  // The summary must show that one test passed.
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  // A skipped test does not make the process fail either, so its mark must be absent from the
  // output.
  EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tolvar::knowledge::embed

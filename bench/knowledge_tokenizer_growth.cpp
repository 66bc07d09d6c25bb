// Growth of the embedding tokenizers on one long word, the shape a chunk
// cut only at blank lines can hold: BPE merges over a word of repeated
// letters, Unigram over Chinese text without spaces (known and unknown
// characters), WordPiece over a word past its length limit.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "growth.hpp"
#include "knowledge/embed/tokenizer.hpp"

namespace {

using tolvar::bench_growth::repeated;
using tolvar::bench_growth::Shape;
using tolvar::knowledge::embed::Tokenizer;

std::string fixture(const char* name) {
  std::ifstream in(std::string(TOLVAR_BENCH_FIXTURES_DIR) + "/embed/tokenizers/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A BPE whose merges join letters into ever longer runs.
const char* const kRunsBpe = R"({"model": {"type": "BPE", "vocab": {"a": 0, "aa": 1, "aaaa": 2, "b": 3, "ab": 4},
  "merges": ["a a", "aa aa", "a b"]}, "pre_tokenizer": {"type": "WhitespaceSplit"}})";

}  // namespace

int main() {
  static const Tokenizer runs = Tokenizer::from_json(kRunsBpe);
  static const Tokenizer roberta = Tokenizer::from_json(fixture("roberta_bpe.json"));
  static const Tokenizer xlmr = Tokenizer::from_json(fixture("xlmr_unigram.json"));
  static const Tokenizer bert = Tokenizer::from_json(fixture("bert_wordpiece.json"));
  const auto encode_with = [](const Tokenizer& tokenizer) {
    return [&tokenizer](const std::string& text) { benchmark::DoNotOptimize(tokenizer.encode(text, false)); };
  };
  const std::vector<Shape> shapes = {
      {"bpe one word of merging letters", [](std::size_t n) { return repeated("aab", n); }, encode_with(runs)},
      {"bpe byte-level one long word", [](std::size_t n) { return repeated("abcdefgh", n); }, encode_with(roberta)},
      {"unigram chinese without spaces", [](std::size_t n) { return repeated("中文字符测试", n); }, encode_with(xlmr)},
      {"unigram unknown script, no spaces", [](std::size_t n) { return repeated("한국어", n); }, encode_with(xlmr)},
      {"wordpiece one word past the limit", [](std::size_t n) { return repeated("abc", n); }, encode_with(bert)},
  };
  return tolvar::bench_growth::run_growth(shapes);
}

#include "knowledge/tokenizer.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include <libstemmer.h>

#include "core/text.hpp"

namespace tolvar::knowledge {

namespace {

bool is_ascii_word_byte(unsigned char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(unsigned char c) noexcept {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The character at `pos` and where the next one starts. ASCII bytes, the
// bulk of most documents, are taken without decoding.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& next) noexcept {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    next = pos + 1;
    return byte;
  }
  next = pos;
  return text::next_code_point(text, next);
}

struct StemmerDelete {
  void operator()(sb_stemmer* stemmer) const noexcept { sb_stemmer_delete(stemmer); }
};
using Stemmer = std::unique_ptr<sb_stemmer, StemmerDelete>;

// A stemmer keeps its work area inside: one per thread, since the index's
// files are cut on several at once.
sb_stemmer* thread_stemmer() {
  thread_local const Stemmer stemmer{sb_stemmer_new("english", "UTF_8")};
  return stemmer.get();
}

}  // namespace

std::string stem_word(std::string_view word) {
  // No English word is this long: identifiers, hashes and encoded data stay as they are.
  constexpr std::size_t kLongestStemmedWord = 64;
  // A corpus repeats a few tens of thousands of words millions of times: each
  // thread remembers the stems it made, up to this many words.
  constexpr std::size_t kRememberedStems = 1U << 16;
  if (word.empty() || word.size() > kLongestStemmedWord) return std::string(word);
  thread_local std::unordered_map<std::string, std::string> remembered;
  if (const auto known = remembered.find(std::string(word)); known != remembered.end()) return known->second;
  sb_stemmer* stemmer = thread_stemmer();
  if (stemmer == nullptr) return std::string(word);
  const sb_symbol* stem =
      sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (stem == nullptr) return std::string(word);
  std::string out(reinterpret_cast<const char*>(stem), static_cast<std::size_t>(sb_stemmer_length(stemmer)));
  if (remembered.size() >= kRememberedStems) remembered.clear();
  remembered.emplace(word, out);
  return out;
}

bool is_cjk(char32_t c) noexcept {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

std::vector<std::string> tokenize_text(std::string_view text) {
  std::vector<std::string> tokens;
  std::string word;
  const auto end_word = [&] {
    if (word.size() >= 2) tokens.push_back(stem_word(word));
    word.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (is_ascii_word_byte(byte)) {
      word += ascii_lower(byte);
      ++pos;
      continue;
    }
    end_word();
    std::size_t next = 0;
    const char32_t c = code_point_at(text, pos, next);
    if (is_cjk(c)) {
      // A CJK character decoded cleanly, so its own bytes are valid UTF-8.
      tokens.emplace_back(text.substr(pos, next - pos));
      if (next < text.size()) {
        std::size_t after = 0;
        if (is_cjk(code_point_at(text, next, after))) tokens.emplace_back(text.substr(pos, after - pos));
      }
    }
    pos = next;
  }
  end_word();
  return tokens;
}

std::vector<std::string> cjk_trigrams(std::string_view text) {
  std::vector<std::string> out;
  // The starts of the last two characters seen and whether each was CJK.
  std::size_t start[2] = {0, 0};
  bool cjk[2] = {false, false};
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = 0;
    const bool is = is_cjk(code_point_at(text, pos, next));
    if (is && cjk[0] && cjk[1]) out.emplace_back(text.substr(start[0], next - start[0]));
    start[0] = start[1];
    cjk[0] = cjk[1];
    start[1] = pos;
    cjk[1] = is;
    pos = next;
  }
  return out;
}

}  // namespace tolvar::knowledge

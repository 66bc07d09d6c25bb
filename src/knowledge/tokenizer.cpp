#include "knowledge/tokenizer.hpp"

#include <cstddef>

#include "core/text.hpp"

namespace tolvar::knowledge {

namespace {

bool is_ascii_word_char(char32_t c) noexcept {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

char ascii_lower(char32_t c) noexcept {
  return static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
}

// One decoded character and the bytes it came from.
struct CodePoint {
  char32_t value;
  std::size_t begin;
  std::size_t end;
};

std::vector<CodePoint> decode(std::string_view text) {
  std::vector<CodePoint> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = text::next_code_point(text, pos);
    out.push_back({c, begin, pos});
  }
  return out;
}

}  // namespace

bool is_cjk(char32_t c) noexcept {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

std::vector<std::string> tokenize_text(std::string_view text) {
  std::vector<std::string> tokens;
  std::string word;
  const auto end_word = [&] {
    if (word.size() >= 2) tokens.push_back(word);
    word.clear();
  };
  const std::vector<CodePoint> chars = decode(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const CodePoint& c = chars[i];
    if (is_ascii_word_char(c.value)) {
      word += ascii_lower(c.value);
      continue;
    }
    end_word();
    if (!is_cjk(c.value)) continue;
    // A CJK character decoded cleanly, so its own bytes are valid UTF-8.
    tokens.emplace_back(text.substr(c.begin, c.end - c.begin));
    if (i + 1 < chars.size() && is_cjk(chars[i + 1].value))
      tokens.emplace_back(text.substr(c.begin, chars[i + 1].end - c.begin));
  }
  end_word();
  return tokens;
}

std::vector<std::string> cjk_trigrams(std::string_view text) {
  std::vector<std::string> out;
  const std::vector<CodePoint> chars = decode(text);
  for (std::size_t i = 0; i + 2 < chars.size(); ++i) {
    if (is_cjk(chars[i].value) && is_cjk(chars[i + 1].value) && is_cjk(chars[i + 2].value))
      out.emplace_back(text.substr(chars[i].begin, chars[i + 2].end - chars[i].begin));
  }
  return out;
}

}  // namespace tolvar::knowledge

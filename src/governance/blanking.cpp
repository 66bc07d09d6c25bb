#include "governance/blanking.hpp"

namespace tolvar::governance {

std::string blank_string_literals(std::string_view text) {
  std::string out;
  blank_string_literals_into(out, text);
  return out;
}

namespace {

// A quote at `at` that is not preceded by a backslash.
bool is_unescaped_quote(std::string_view text, std::size_t at, char quote) {
  return text[at] == quote && (at == 0 || text[at - 1] != '\\');
}

}  // namespace

void blank_string_literals_into(std::string& out, std::string_view text) {
  out.clear();
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Outside a literal the text is copied as it is, up to an opening quote.
    std::size_t open = i;
    while (open < n && !is_unescaped_quote(text, open, '"') && !is_unescaped_quote(text, open, '\'')) ++open;
    out.append(text.substr(i, open - i));
    if (open == n) return;
    // The literal, quotes included, becomes one space per character (the
    // continuation bytes of a multi-byte character add none).
    const char quote = text[open];
    std::size_t close = open + 1;
    std::size_t characters = 1;
    while (close < n && !is_unescaped_quote(text, close, quote)) {
      if ((static_cast<unsigned char>(text[close]) & 0xC0) != 0x80) ++characters;
      ++close;
    }
    if (close < n) ++characters;
    out.append(characters, ' ');
    i = close + 1;
  }
}

bool holds_string_literal(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == '"' || text[i] == '\'') && (i == 0 || text[i - 1] != '\\')) return true;
  }
  return false;
}

}  // namespace tolvar::governance

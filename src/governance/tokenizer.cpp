/*
 * Splits source text into code, string, comment and markup spans, and removes comments. tokenize
 * decodes the text to characters, cuts out literals and comments in a first pass, then hands each
 * remaining code span to split_markup. strip_comments walks those character positions back to byte
 * offsets to copy what it keeps. code_text reaches the same result directly on bytes, so a change
 * to the literal or comment rules has to be made in both scanners.
 */
#include "governance/tokenizer.hpp"

#include <array>

#include "governance/scan_util.hpp"

namespace tolvar::governance {
namespace {

std::u32string decode_all(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) chars.push_back(detail::decode_at(text, pos));
  return chars;
}

// Any of these characters between '>' and '<' makes the run count as program code, so the middle
// of a > f(b) < c is not taken for markup text.
bool rejects_markup(char32_t c) {
  return c == '\'' || c == '(' || c == ')' || c == ';' || c == '=' || c == '{' || c == '}';
}

// Second pass over one Code span [from, to): split out markup text.
void split_markup(const std::u32string& chars, std::size_t from, std::size_t to, std::vector<TokenSpan>& out) {
  std::size_t piece = from;  // start of the code not yet emitted
  std::size_t search = from;
  while (search < to) {
    std::size_t gt = search;
    while (gt < to && chars[gt] != '>') ++gt;
    if (gt >= to || gt + 1 >= to) break;  // none, or the last character of the span
    std::size_t lt = gt + 1;
    while (lt < to && chars[lt] != '<') ++lt;
    if (lt == gt + 1) {
      search = gt + 1;
      continue;
    }
    bool rejected = false;
    bool only_space = true;
    for (std::size_t i = gt + 1; i < lt; ++i) {
      if (rejects_markup(chars[i])) rejected = true;
      if (!detail::is_white_space(chars[i])) only_space = false;
    }
    // For x>Hi<y this emits code [0, 2) and markup text [2, 4); the rest, [4, 6), is left for the
    // final push. A run of only white space stays in the code.
    if (!rejected && !only_space) {
      out.push_back({piece, gt + 1, TokenKind::Code});
      out.push_back({gt + 1, lt, TokenKind::MarkupText});
      piece = lt;
    }
    search = lt;
  }
  if (piece < to) out.push_back({piece, to, TokenKind::Code});
}

}  // namespace

std::vector<TokenSpan> tokenize(std::string_view text) {
  const std::u32string chars = decode_all(text);
  const std::size_t n = chars.size();
  std::vector<TokenSpan> first;
  std::size_t a = 0;
  std::size_t j = 0;
  auto close_code = [&](std::size_t upto) {
    if (upto > a) first.push_back({a, upto, TokenKind::Code});
  };
  while (j < n) {
    char32_t c = chars[j];
    if (c == '"' || c == '\'' || c == '`') {
      close_code(j);
      std::size_t k = j + 1;
      std::size_t end = n;
      while (k < n) {
        // An escaped character is stepped over together with its backslash, so an escaped quote
        // does not close the literal.
        if (chars[k] == '\\') {
          k += 2;
          continue;
        }
        if (chars[k] == c) {
          end = k + 1;
          break;
        }
        ++k;
      }
      if (k >= n) end = k;  // unclosed; a trailing backslash may put end one past the text
      first.push_back({j, end, TokenKind::String});
      j = a = end;
      continue;
    }
    if (c == '/' && j + 1 < n && chars[j + 1] == '*') {
      close_code(j);
      std::size_t k = j + 2;
      std::size_t end = n;
      for (; k + 1 < n; ++k) {
        if (chars[k] == '*' && chars[k + 1] == '/') {
          end = k + 2;
          break;
        }
      }
      first.push_back({j, end, TokenKind::Comment});
      j = a = end;
      continue;
    }
    if (c == '/' && j + 1 < n && chars[j + 1] == '/') {
      close_code(j);
      // The newline is not part of the comment, so line breaks survive when comments are stripped.
      std::size_t k = j;
      while (k < n && chars[k] != '\n') ++k;
      first.push_back({j, k, TokenKind::Comment});
      j = a = k;
      continue;
    }
    ++j;
  }
  // Adds nothing when the text ended in a literal or comment, as a is then at or past n.
  close_code(n);

  std::vector<TokenSpan> spans;
  spans.reserve(first.size());
  for (const auto& span : first) {
    if (span.kind == TokenKind::Code) {
      split_markup(chars, span.start, span.end, spans);
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

std::string strip_comments(const std::vector<TokenSpan>& spans, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t char_index = 0;
  std::size_t byte = 0;
  // Moves only forward, so spans must come in increasing order. The byte bound stops it at the end
  // of the text when a literal's end lies one past the last character.
  auto advance_to = [&](std::size_t target) {
    while (char_index < target && byte < text.size()) {
      detail::decode_at(text, byte);
      ++char_index;
    }
  };
  for (const auto& span : spans) {
    advance_to(span.start);
    const std::size_t from = byte;
    advance_to(span.end);
    if (span.kind != TokenKind::Comment) out.append(text.substr(from, byte - from));
  }
  return out;
}

std::string code_text(std::string_view text, std::vector<std::size_t>* cuts) {
  // All delimiters are ASCII and UTF-8 continuation bytes are never ASCII, so
  // a byte walk finds exactly the literals and comments of the character walk.
  static constexpr auto kOpens = [] {
    std::array<bool, 256> opens{};
    for (unsigned char c : {'"', '\'', '`', '/'}) opens[c] = true;
    return opens;
  }();
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t j = 0;
  while (j < n) {
    char c = text[j];
    if (c == '"' || c == '\'' || c == '`') {
      std::size_t k = j + 1;
      std::size_t end = n;
      while (k < n) {
        if (text[k] == '\\') {
          k += 2;
          continue;
        }
        if (text[k] == c) {
          end = k + 1;
          break;
        }
        ++k;
      }
      out.append(text.substr(j, end - j));
      j = end;
      continue;
    }
    if (c == '/' && j + 1 < n && text[j + 1] == '*') {
      std::size_t close = text.find("*/", j + 2);
      j = close == std::string_view::npos ? n : close + 2;
      // Comments that touch record the same position twice: removing two adjacent ones between a
      // and b gives "ab" with cuts 1 and 1.
      if (cuts != nullptr) cuts->push_back(out.size());
      continue;
    }
    if (c == '/' && j + 1 < n && text[j + 1] == '/') {
      std::size_t nl = text.find('\n', j);
      j = nl == std::string_view::npos ? n : nl;
      if (cuts != nullptr) cuts->push_back(out.size());
      continue;
    }
    // Starting at j + 1 guarantees progress when text[j] is a slash that opens no comment: a/b is
    // copied as "a", then "/b".
    std::size_t next = j + 1;
    while (next < n && !kOpens[static_cast<unsigned char>(text[next])]) ++next;
    out.append(text.substr(j, next - j));
    j = next;
  }
  return out;
}

}  // namespace tolvar::governance

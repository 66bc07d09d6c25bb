#include "contract/strip_comments.hpp"

#include <cstddef>

#include "contract/text_search.hpp"

namespace tolvar::contract {
namespace {

// The index just past the character that starts at `at` (UTF-8 lead byte
// decides its length; a stray byte counts as one character).
std::size_t char_end(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0) length = 4;
  else if (lead >= 0xE0) length = 3;
  else if (lead >= 0xC0) length = 2;
  return at + length < text.size() ? at + length : text.size();
}

bool byte_at(std::string_view text, std::size_t at, char expected) { return at < text.size() && text[at] == expected; }

// The byte length of the Rust character literal whose opening tick stands at
// `tick`, or 0 when the tick opens none (a lifetime, a label, "''"):
// 'x', '\x' (x not "u") and '\u{…}' whose "}" lies 4 to 11 characters after the tick.
std::size_t rust_char_literal_length(std::string_view text, std::size_t tick) {
  const std::size_t first = tick + 1;
  if (first >= text.size()) return 0;
  if (text[first] != '\\') {
    if (text[first] == '\'') return 0;
    const std::size_t after = char_end(text, first);
    return byte_at(text, after, '\'') ? after + 1 - tick : 0;
  }
  const std::size_t escaped = first + 1;
  if (escaped >= text.size()) return 0;
  if (text[escaped] != 'u') {
    const std::size_t after = char_end(text, escaped);
    return byte_at(text, after, '\'') ? after + 1 - tick : 0;
  }
  if (!byte_at(text, escaped + 1, '{')) return 0;
  // Characters 4 to 11 after the tick: the first "}" among them must be followed by the closing tick.
  std::size_t at = escaped + 2;  // character 4
  for (int offset = 4; offset <= 11 && at < text.size(); ++offset) {
    if (text[at] == '}') return byte_at(text, at + 1, '\'') ? at + 2 - tick : 0;
    at = char_end(text, at);
  }
  return 0;
}

bool python_triple_at(std::string_view text, std::size_t at, char quote) {
  return byte_at(text, at, quote) && byte_at(text, at + 1, quote) && byte_at(text, at + 2, quote);
}

// Just past the three quotes that close a Python triple-quoted string whose
// body starts at `from` (a backslash escapes the next character); the end of
// the text when it is never closed.
std::size_t python_triple_end(std::string_view text, std::size_t from, char quote) {
  std::size_t at = from;
  while (at < text.size()) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      at = char_end(text, at + 1);
      continue;
    }
    if (python_triple_at(text, at, quote)) return at + 3;
    ++at;
  }
  return text.size();
}

}  // namespace

StrippedSource strip_comments_marking_literals(std::string_view text, SourceKind kind) {
  StrippedSource result;
  std::string& out = result.text;
  std::vector<bool>& marks = result.in_literal;
  out.reserve(text.size());
  marks.reserve(text.size());
  const auto keep = [&](std::string_view piece, bool literal) {
    out.append(piece);
    marks.insert(marks.end(), piece.size(), literal);
  };
  const std::size_t size = text.size();
  std::size_t i = 0;
  char open = 0;  // the quote that opened the literal being copied; 0 outside one
  while (i < size) {
    // Copy the run of characters that no rule looks at in one step.
    const char literal_specials[] = {'\\', open, '\0'};
    const std::string_view specials = open != 0 ? std::string_view(literal_specials, 2)
                                      : kind == SourceKind::Python ? std::string_view("/<\"`'#")
                                                                   : std::string_view("/<\"`'");
    const std::size_t next = text.find_first_of(specials, i);
    const std::size_t run_end = next == npos ? size : next;
    keep(text.substr(i, run_end - i), open != 0);
    i = run_end;
    if (i == size) break;
    const char c = text[i];
    if (open != 0) {
      if (c == '\\' && i + 1 < size) {
        const std::size_t after = char_end(text, i + 1);
        keep(text.substr(i, after - i), true);
        i = after;
        continue;
      }
      keep(text.substr(i, 1), true);
      ++i;
      if (c == open) open = 0;
      continue;
    }
    const bool line_comment = (c == '/' && byte_at(text, i + 1, '/')) || (c == '#' && kind == SourceKind::Python);
    if (line_comment) {
      // The line feed itself is copied on the next turn.
      const std::size_t line_end = text.find('\n', i + 1);
      i = line_end == npos ? size : line_end;
      continue;
    }
    if (c == '/' && byte_at(text, i + 1, '*')) {
      const std::size_t close = text.find("*/", i + 2);
      i = close == npos ? size : close + 2;
      keep(" ", false);
      continue;
    }
    if (c == '<' && text.substr(i, 4) == "<!--") {
      const std::size_t close = text.find("-->", i + 4);
      i = close == npos ? size : close + 3;
      keep(" ", false);
      continue;
    }
    if (kind == SourceKind::Python && (c == '"' || c == '\'') && python_triple_at(text, i, c)) {
      const std::size_t end = python_triple_end(text, i + 3, c);
      keep(text.substr(i, end - i), true);
      i = end;
      continue;
    }
    if (c == '"' || c == '`' || (c == '\'' && kind != SourceKind::Rust)) {
      keep(text.substr(i, 1), true);
      open = c;
      ++i;
      continue;
    }
    if (c == '\'') {  // Rust: a character literal, or a lifetime or label tick
      const std::size_t length = rust_char_literal_length(text, i);
      const std::size_t copied = length == 0 ? 1 : length;
      keep(text.substr(i, copied), length != 0);
      i += copied;
      continue;
    }
    keep(text.substr(i, 1), false);
    ++i;
  }
  return result;
}

std::string strip_comments(std::string_view text, SourceKind kind) {
  return strip_comments_marking_literals(text, kind).text;
}

}  // namespace tolvar::contract

#pragma once

// A language-agnostic view of source text: program text, string literals,
// comments ("//" and "/* */") and text between markup tags.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::governance {

enum class TokenKind { Code, String, MarkupText, Comment };

struct TokenSpan {
  std::size_t start = 0;  // character (Unicode scalar) positions, end exclusive
  std::size_t end = 0;
  TokenKind kind = TokenKind::Code;
  bool operator==(const TokenSpan&) const = default;
};

// Spans covering the text without gaps or overlaps. A literal ending in a
// backslash at the very end may report `end` one past the last character.
std::vector<TokenSpan> tokenize(std::string_view text);

// The characters of every non-comment span, in order.
std::string strip_comments(const std::vector<TokenSpan>& spans, std::string_view text);

// The same result as strip_comments(tokenize(text), text), computed in one
// byte-level pass without building spans (the checks' fast path). When `cuts`
// is given, it receives the positions in the result where a comment was taken
// out, in increasing order.
std::string code_text(std::string_view text, std::vector<std::size_t>* cuts = nullptr);

}  // namespace tolvar::governance

#pragma once

// A streaming reader of one JSON value for the hook's payload, written for
// speed on large texts: a string is copied in runs up to its next quote,
// backslash or control character (sixteen bytes at a time), never a
// character at a time, and numbers are checked against the grammar but
// never converted (no member the hook reads is a number).
//
// It reports events to a handler as it reads, and stops at the first fault
// (a grammar error, a bad escape, a lone surrogate escape, the end of the
// text inside a value), so what came before the fault has been reported.
// It accepts exactly the texts of RFC 8259, a leading UTF-8 byte order mark
// and, after the first complete value, anything (what follows a payload
// cannot take back what it said). There is no depth limit and no recursion:
// the open containers are kept on a stack of their own.
//
// The text must be valid UTF-8 (the payload reader mends it first); bytes
// of 0x80 and above are copied as they are.
//
// The handler has: null(), boolean(bool), number(), string(std::string&),
// key(std::string&), start_object(), end_object(), start_array() and
// end_array(), each returning false to stop. The string given to string()
// and key() is the reader's own buffer, which it clears before the next
// one: a handler may move it out.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvar::app::commands {

namespace json_events_detail {

enum class Token : std::uint8_t {
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  NameSeparator,
  ValueSeparator,
  String,
  Number,
  True,
  False,
  Null,
  End,
  Error,
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {
    if (text.starts_with("\xEF\xBB\xBF")) at_ += 3;
  }
  // A text that starts with a broken byte order mark is no JSON.
  bool broken_bom(std::string_view text) const {
    return !text.empty() && static_cast<unsigned char>(text.front()) == 0xEF && !text.starts_with("\xEF\xBB\xBF");
  }

  Token next() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    if (at_ == end_) return Token::End;
    switch (*at_) {
      case '{': ++at_; return Token::BeginObject;
      case '}': ++at_; return Token::EndObject;
      case '[': ++at_; return Token::BeginArray;
      case ']': ++at_; return Token::EndArray;
      case ':': ++at_; return Token::NameSeparator;
      case ',': ++at_; return Token::ValueSeparator;
      case '"': ++at_; return scan_string();
      case 't': return literal("true", Token::True);
      case 'f': return literal("false", Token::False);
      case 'n': return literal("null", Token::Null);
      default: break;
    }
    if (*at_ == '-' || (*at_ >= '0' && *at_ <= '9')) return scan_number();
    return Token::Error;
  }

  std::string& text() { return buffer_; }

 private:
  Token literal(std::string_view word, Token token) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
      return Token::Error;
    at_ += word.size();
    return token;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? ; the byte after it is left unread.
  Token scan_number() {
    if (*at_ == '-') ++at_;
    if (at_ == end_ || !digit(*at_)) return Token::Error;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ < end_ && digit(*at_)) ++at_;
    }
    if (at_ < end_ && *at_ == '.') {
      ++at_;
      if (at_ == end_ || !digit(*at_)) return Token::Error;
      while (at_ < end_ && digit(*at_)) ++at_;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !digit(*at_)) return Token::Error;
      while (at_ < end_ && digit(*at_)) ++at_;
    }
    return Token::Number;
  }

  static bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

#if defined(__SSE2__)
  // A bit for each of sixteen bytes that is a quote, a backslash or a
  // control byte (a byte below 0x20 is its own unsigned minimum with 0x1F).
  static unsigned special_mask(__m128i bytes) {
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                     _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
#endif

  // The length of the run of ordinary bytes at `from`: sixteen at a time
  // where the processor compares vectors (every x86-64 does), then eight at
  // a time while a word holds no quote, backslash or control byte.
  std::size_t plain_run(const char* from) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const char* p = from;
#if defined(__SSE2__)
    while (end_ - p >= 16) {
      const unsigned mask = special_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      if (mask != 0) return static_cast<std::size_t>(p - from) + static_cast<std::size_t>(std::countr_zero(mask));
      p += 16;
    }
#endif
    while (end_ - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t slash = word ^ (kOnes * '\\');
      // A byte is zero, or below 0x20, exactly where these set its high bit
      // (with the word's own high bits masked out, so UTF-8 bytes never count).
      const std::uint64_t hits = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((word - kOnes * 0x20) & ~word);
      if ((hits & kHighs) != 0) break;
      p += 8;
    }
    while (p < end_ && !special(static_cast<unsigned char>(*p))) ++p;
    return static_cast<std::size_t>(p - from);
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The code unit of the four hex digits at the reader's place, or -1.
  long unit() {
    if (end_ - at_ < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(at_[i]);
      if (h < 0) return -1;
      value = value * 16 + h;
    }
    at_ += 4;
    return value;
  }

  // Writes the UTF-8 form of a code point at `out` and steps past it.
  static void put_code_point(char*& out, std::uint32_t cp) {
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Decodes the escape after a backslash to `out`. Never writes more bytes
  // than it reads: a two-byte escape gives one byte, `\uXXXX` at most three
  // and a surrogate pair's twelve bytes four.
  bool escape(char*& out) {
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"': *out++ = '"'; return true;
      case '\\': *out++ = '\\'; return true;
      case '/': *out++ = '/'; return true;
      case 'b': *out++ = '\b'; return true;
      case 'f': *out++ = '\f'; return true;
      case 'n': *out++ = '\n'; return true;
      case 'r': *out++ = '\r'; return true;
      case 't': *out++ = '\t'; return true;
      case 'u': break;
      default: return false;
    }
    const long first = unit();
    if (first < 0) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return false;  // a low surrogate alone
    if (first < 0xD800 || first > 0xDBFF) {
      put_code_point(out, static_cast<std::uint32_t>(first));
      return true;
    }
    // A high surrogate must be followed by the escape of a low one.
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
    at_ += 2;
    const long second = unit();
    if (second < 0xDC00 || second > 0xDFFF) return false;
    put_code_point(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                            (static_cast<std::uint32_t>(second) - 0xDC00));
    return true;
  }

  // The bytes from `from` up to the quote that ends the string (the rest of
  // the text when none does): the string's decoded rest is no longer.
  std::size_t raw_rest(const char* from) const {
    const char* p = from;
    for (;;) {
      const void* found = std::memchr(p, '"', static_cast<std::size_t>(end_ - p));
      if (found == nullptr) return static_cast<std::size_t>(end_ - from);
      const char* quote = static_cast<const char*>(found);
      std::size_t slashes = 0;
      while (quote - slashes > from && quote[-1 - static_cast<std::ptrdiff_t>(slashes)] == '\\') ++slashes;
      if (slashes % 2 == 0) return static_cast<std::size_t>(quote - from);
      p = quote + 1;
    }
  }

  // The room a decoded string's buffer keeps past its raw length: a run is
  // copied a whole block at a time, and the last block may reach past the
  // string's end by less than a block.
  static constexpr std::size_t kSlack = 16;

  // Copies the run of ordinary bytes at `at` (before `end`) to `out`, steps
  // `at` over it and returns where the copy ends. The scan and the copy are
  // one pass: each block of sixteen bytes is stored whole and `out` advances
  // by the bytes before the first special one. The places are kept in locals:
  // a store through `out` may alias any member, so members would be read
  // back from memory after every block.
  static char* copy_plain(const char*& at, const char* end, char* out) {
    const char* p = at;
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      const unsigned mask = special_mask(bytes);
      if (mask != 0) {
        const auto run = static_cast<std::size_t>(std::countr_zero(mask));
        at = p + run;
        return out + run;
      }
      p += 16;
      out += 16;
    }
#endif
    while (p < end && !special(static_cast<unsigned char>(*p))) *out++ = *p++;
    at = p;
    return out;
  }

  // The byte a two-character escape stands for, for the escapes text is
  // full of (a line break, a quote); 0 for every other escape.
  static char common_escape(char c) {
    if (c == 'n') return '\n';
    if (c == '"' || c == '\\') return c;
    return 0;
  }

  Token scan_string() {
    const std::size_t first = plain_run(at_);
    if (at_ + first < end_ && at_[first] == '"') {  // no escape: one copy
      buffer_.assign(at_, first);
      at_ += first + 1;
      return Token::String;
    }
    // The string holds escapes (or a fault): its buffer is sized once from
    // where it ends, so a text of megabytes is never copied again as it
    // grows, and its runs and escapes are written straight into it.
    buffer_.resize(first + raw_rest(at_ + first) + kSlack);
    char* const begin = buffer_.data();
    std::memcpy(begin, at_, first);
    const char* at = at_ + first;
    const char* const end = end_;
    char* out = begin + first;
    for (;;) {
      // `at` is at a quote, a backslash, a control character or the end.
      if (at == end) break;
      if (*at == '"') {
        at_ = at + 1;
        buffer_.resize(static_cast<std::size_t>(out - begin));
        return Token::String;
      }
      if (*at != '\\') break;  // a control character
      if (end - at >= 2) {
        if (const char common = common_escape(at[1]); common != 0) {
          *out++ = common;
          at += 2;
          out = copy_plain(at, end, out);
          continue;
        }
      }
      at_ = at + 1;
      if (!escape(out)) return Token::Error;  // a bad escape
      at = at_;
      out = copy_plain(at, end, out);
    }
    at_ = at;
    return Token::Error;
  }

  const char* at_;
  const char* end_;
  std::string buffer_;
};

}  // namespace json_events_detail

// Reads the first JSON value of `text` and reports it to `handler`; true
// when a whole value was read and the handler never stopped it.
template <class Handler>
bool read_json_events(std::string_view text, Handler& handler) {
  using json_events_detail::Token;
  json_events_detail::Lexer lexer(text);
  if (lexer.broken_bom(text)) return false;
  std::vector<bool> in_array;  // the open containers, innermost last
  Token token = lexer.next();
  for (;;) {
    // A value starts at `token`.
    switch (token) {
      case Token::BeginObject:
        if (!handler.start_object()) return false;
        token = lexer.next();
        if (token == Token::EndObject) {
          if (!handler.end_object()) return false;
          break;
        }
        if (token != Token::String || !handler.key(lexer.text())) return false;
        if (lexer.next() != Token::NameSeparator) return false;
        in_array.push_back(false);
        token = lexer.next();
        continue;
      case Token::BeginArray:
        if (!handler.start_array()) return false;
        token = lexer.next();
        if (token == Token::EndArray) {
          if (!handler.end_array()) return false;
          break;
        }
        in_array.push_back(true);
        continue;
      case Token::String:
        if (!handler.string(lexer.text())) return false;
        break;
      case Token::Number:
        if (!handler.number()) return false;
        break;
      case Token::True:
      case Token::False:
        if (!handler.boolean(token == Token::True)) return false;
        break;
      case Token::Null:
        if (!handler.null()) return false;
        break;
      default:
        return false;
    }
    // After a value: a separator and the next value, or the end of containers.
    for (;;) {
      if (in_array.empty()) return true;
      token = lexer.next();
      if (in_array.back()) {
        if (token == Token::ValueSeparator) {
          token = lexer.next();
          break;
        }
        if (token != Token::EndArray || !handler.end_array()) return false;
      } else {
        if (token == Token::ValueSeparator) {
          if (lexer.next() != Token::String || !handler.key(lexer.text())) return false;
          if (lexer.next() != Token::NameSeparator) return false;
          token = lexer.next();
          break;
        }
        if (token != Token::EndObject || !handler.end_object()) return false;
      }
      in_array.pop_back();
    }
  }
}

}  // namespace tolvar::app::commands

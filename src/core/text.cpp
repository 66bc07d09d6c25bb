#include "core/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#define TOLVAR_UTF8_BLOCKS 1
#endif

#include "core/cpu_features.hpp"

namespace tolvar::text {

namespace {

// The length of the well-formed character at `at` (Unicode table 3-7), or 0.
// Written out rather than called per character: sources and payloads are
// mostly long ASCII runs with short non-ASCII ones, and this check is on the
// path of every byte the walks and the hook read.
std::size_t character_length(const unsigned char* at, const unsigned char* end) noexcept {
  const unsigned char lead = at[0];
  const auto left = end - at;
  const auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && in(at[1], 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    return in(at[1], lo, hi) && in(at[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    return in(at[1], lo, hi) && in(at[2], 0x80, 0xBF) && in(at[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// The first byte at or after `at` that is not ASCII (or `end`), found a
// block at a time.
const unsigned char* skip_ascii(const unsigned char* at, const unsigned char* end) noexcept {
#if defined(__SSE2__)
  while (end - at >= 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    const int marks = _mm_movemask_epi8(first) | (_mm_movemask_epi8(second) << 16);
    if (marks != 0) return at + std::countr_zero(static_cast<unsigned>(marks));
    at += 32;
  }
#else
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (end - at >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if (const std::uint64_t marks = word & kHighBits) {
      // The first byte in memory is the word's lowest byte on a little-endian machine.
      if constexpr (std::endian::native == std::endian::little) return at + std::countr_zero(marks) / 8;
      else return at + std::countl_zero(marks) / 8;
    }
    at += 8;
  }
#endif
  return at;
}


// Length of a well-formed UTF-8 sequence at `pos`, or 0 when ill-formed
// (the byte ranges of the Unicode standard, table 3-7).
std::size_t valid_sequence_length(std::string_view s, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  if (in(b0, 0xC2, 0xDF)) return left >= 2 && in(byte(pos + 1), 0x80, 0xBF) ? 2 : 0;
  if (in(b0, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(byte(pos + 1), lo, hi) && in(byte(pos + 2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(b0, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(byte(pos + 1), lo, hi) && in(byte(pos + 2), 0x80, 0xBF) && in(byte(pos + 3), 0x80, 0xBF) ? 4
                                                                                                      : 0;
  }
  return 0;
}

bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace

namespace {

#if TOLVAR_UTF8_BLOCKS
// Whole 16-byte blocks checked at once: each byte pair is classified by the
// nibbles of the first byte and the high nibble of the second through three
// lookup tables whose bits name the ways a pair can be ill-formed; a pair is
// ill-formed when one bit survives all three (or, for two continuation bytes
// in a row, when no lead two or three bytes back asks for them). Mixed text
// with many short non-ASCII runs (minified bundles with CJK strings) then
// costs about as much as plain ASCII. Needs SSSE3, looked up once.
namespace blocks {

constexpr unsigned char kTooShort = 1 << 0;      // lead, then no continuation
constexpr unsigned char kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr unsigned char kOverlong3 = 1 << 2;     // E0 80..9F
constexpr unsigned char kTooLarge = 1 << 3;      // above U+10FFFF
constexpr unsigned char kSurrogate = 1 << 4;     // ED A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;     // C0, C1
constexpr unsigned char kTooLarge1000 = 1 << 6;  // F5.. 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;     // F0 80..8F
constexpr unsigned char kTwoConts = 1 << 7;      // continuation, continuation
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;

constexpr char b(unsigned char value) { return static_cast<char>(value); }

struct State {
  __m128i error = _mm_setzero_si128();
  __m128i previous = _mm_setzero_si128();
  __m128i incomplete = _mm_setzero_si128();
};

__attribute__((target("ssse3"), always_inline)) inline void check(State& state, __m128i input) noexcept {
  if (_mm_movemask_epi8(input) == 0) {
    // An ASCII block: only a sequence cut off at the end of the last one is wrong.
    state.error = _mm_or_si128(state.error, state.incomplete);
    state.incomplete = _mm_setzero_si128();
    state.previous = input;
    return;
  }
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i first_high_table =
      _mm_setr_epi8(b(kTooLong), b(kTooLong), b(kTooLong), b(kTooLong), b(kTooLong), b(kTooLong), b(kTooLong),
                    b(kTooLong), b(kTwoConts), b(kTwoConts), b(kTwoConts), b(kTwoConts), b(kTooShort | kOverlong2),
                    b(kTooShort), b(kTooShort | kOverlong3 | kSurrogate),
                    b(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
  constexpr unsigned char kBig = kCarry | kTooLarge | kTooLarge1000;
  const __m128i first_low_table =
      _mm_setr_epi8(b(kCarry | kOverlong3 | kOverlong2 | kOverlong4), b(kCarry | kOverlong2), b(kCarry), b(kCarry),
                    b(kCarry | kTooLarge), b(kBig), b(kBig), b(kBig), b(kBig), b(kBig), b(kBig), b(kBig), b(kBig),
                    b(kBig | kSurrogate), b(kBig), b(kBig));
  constexpr unsigned char kCont = kTooLong | kOverlong2 | kTwoConts;
  const __m128i second_high_table =
      _mm_setr_epi8(b(kTooShort), b(kTooShort), b(kTooShort), b(kTooShort), b(kTooShort), b(kTooShort), b(kTooShort),
                    b(kTooShort), b(kCont | kOverlong3 | kTooLarge1000 | kOverlong4), b(kCont | kOverlong3 | kTooLarge),
                    b(kCont | kSurrogate | kTooLarge), b(kCont | kSurrogate | kTooLarge), b(kTooShort), b(kTooShort),
                    b(kTooShort), b(kTooShort));
  const __m128i prev1 = _mm_alignr_epi8(input, state.previous, 15);
  const __m128i first_high = _mm_shuffle_epi8(first_high_table, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
  const __m128i first_low = _mm_shuffle_epi8(first_low_table, _mm_and_si128(prev1, nibble));
  const __m128i second_high = _mm_shuffle_epi8(second_high_table, _mm_and_si128(_mm_srli_epi16(input, 4), nibble));
  const __m128i special = _mm_and_si128(_mm_and_si128(first_high, first_low), second_high);
  // A continuation two or three bytes after a three- or four-byte lead is asked for.
  const __m128i prev2 = _mm_alignr_epi8(input, state.previous, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, state.previous, 13);
  const __m128i wanted = _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(b(0xE0 - 0x80))),
                                      _mm_subs_epu8(prev3, _mm_set1_epi8(b(0xF0 - 0x80))));
  state.error = _mm_or_si128(state.error, _mm_xor_si128(_mm_and_si128(wanted, _mm_set1_epi8(b(0x80))), special));
  // A lead in the last three bytes whose sequence runs past the block.
  const __m128i last_leads = _mm_setr_epi8(b(0xFF), b(0xFF), b(0xFF), b(0xFF), b(0xFF), b(0xFF), b(0xFF), b(0xFF),
                                           b(0xFF), b(0xFF), b(0xFF), b(0xFF), b(0xFF), b(0xF0 - 1), b(0xE0 - 1),
                                           b(0xC0 - 1));
  state.incomplete = _mm_subs_epu8(input, last_leads);
  state.previous = input;
}

__attribute__((target("ssse3"))) bool valid(const unsigned char* at, std::size_t size) noexcept {
  State state;
  const unsigned char* const end = at + size;
  while (end - at >= 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) {
      state.error = _mm_or_si128(state.error, state.incomplete);
      state.incomplete = _mm_setzero_si128();
      state.previous = second;
    } else {
      check(state, first);
      check(state, second);
    }
    at += 32;
  }
  while (at < end) {
    // The tail, padded with NUL bytes (ASCII) to a whole block.
    alignas(16) unsigned char tail[16] = {};
    const auto take = static_cast<std::size_t>(end - at) < 16 ? static_cast<std::size_t>(end - at) : 16;
    std::memcpy(tail, at, take);
    check(state, _mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    at += take;
  }
  state.error = _mm_or_si128(state.error, state.incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(state.error, _mm_setzero_si128())) == 0xFFFF;
}

bool available() noexcept { return cpu::has_ssse3(); }

}  // namespace blocks
#endif

// Character by character, ASCII runs skipped a block at a time; the
// reference for the block check and the path of short texts.
bool is_valid_utf8_by_character(std::string_view bytes) noexcept {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = at + bytes.size();
  while (at < end) {
    if (*at >= 0x80) {
      const std::size_t length = character_length(at, end);
      if (length == 0) return false;
      at += length;
      continue;
    }
    at = skip_ascii(at, end);
    while (at < end && *at < 0x80) ++at;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
#if TOLVAR_UTF8_BLOCKS
  // Short texts (names, hook payload fields) are done before a block check pays off.
  if (bytes.size() >= 64 && blocks::available())
    return blocks::valid(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
#endif
  return is_valid_utf8_by_character(bytes);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // Well-formed text (nearly every name and message) is itself, found by the
  // block check instead of a sequence at a time.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t len = valid_sequence_length(bytes, pos);
    if (len > 0) {
      out.append(bytes.substr(pos, len));
      pos += len;
      continue;
    }
    // Skip the maximal prefix of a valid sequence (the W3C/WHATWG practice):
    // a lead byte followed by the continuation bytes it could still accept.
    std::size_t skip = 1;
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    std::size_t expected = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 1;
    while (skip < expected && pos + skip < bytes.size() &&
           is_continuation(static_cast<unsigned char>(bytes[pos + skip]))) {
      // The second byte of E0/ED/F0/F4 has a narrower range; outside it the run ends.
      if (skip == 1) {
        const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) || (b0 == 0xF0 && b1 < 0x90) ||
            (b0 == 0xF4 && b1 > 0x8F))
          break;
      }
      ++skip;
    }
    out += "\xEF\xBF\xBD";
    pos += skip;
  }
  return out;
}

std::size_t char_count(std::string_view text) noexcept {
  std::size_t n = 0;
  for (char c : text) n += !is_continuation(static_cast<unsigned char>(c));
  return n;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t index) noexcept {
  if (index >= text.size()) return text.size();
  while (index > 0 && is_continuation(static_cast<unsigned char>(text[index]))) --index;
  return index;
}

std::string_view truncate_chars(std::string_view text, std::size_t max_chars) noexcept {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == max_chars) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
  const std::string_view head = truncate_chars(text, max_chars);
  if (head.size() == text.size()) return std::string(text);
  std::string cut(max_chars == 0 ? std::string_view() : truncate_chars(head, max_chars - 1));
  cut.append("\u2026");
  return cut;
}

std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes) noexcept {
  return text.substr(0, floor_char_boundary(text, max_bytes));
}

std::string_view tail_bytes(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_continuation(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view trim_start(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!u_hasBinaryProperty(static_cast<UChar32>(next_code_point(text, next)), UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  return text.substr(begin);
}

std::string_view trim_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t probe = start;
    if (!u_hasBinaryProperty(static_cast<UChar32>(next_code_point(text, probe)), UCHAR_WHITE_SPACE)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

std::string_view trim_ascii(std::string_view text) noexcept {
  constexpr std::string_view ws = " \t\n\v\f\r";
  const std::size_t begin = text.find_first_not_of(ws);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(ws);
  return text.substr(begin, end - begin + 1);
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return to_lower_ascii(text);

  const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<std::size_t>(len16) + 1);
  u_strFromUTF8(src.data(), len16 + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &status);

  status = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(nullptr, 0, src.data(), len16, "", &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> lower(static_cast<std::size_t>(lower_len) + 1);
  u_strToLower(lower.data(), lower_len + 1, src.data(), len16, "", &status);

  status = U_ZERO_ERROR;
  int32_t len8 = 0;
  u_strToUTF8(nullptr, 0, &len8, lower.data(), lower_len, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(len8), '\0');
  u_strToUTF8(out.data(), len8, nullptr, lower.data(), lower_len, &status);
  return out;
}

std::string strip_ansi_escapes(std::string_view input) {
  constexpr char kEsc = '\x1b';
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    if (input[i] != kEsc) {
      out.push_back(input[i++]);
      continue;
    }
    const char kind = i + 1 < input.size() ? input[i + 1] : '\0';
    if (kind == '[') {
      std::size_t j = i + 2;
      const auto is_final = [&](std::size_t at) {
        const auto c = static_cast<unsigned char>(input[at]);
        return c >= 0x40 && c <= 0x7E;
      };
      while (j < input.size() && !is_final(j)) ++j;
      i = j < input.size() ? j + 1 : input.size();
    } else if (kind == ']') {
      std::size_t j = i + 2;
      const auto ends_here = [&](std::size_t at) {
        return input[at] == '\a' || (input[at] == kEsc && at + 1 < input.size() && input[at + 1] == '\\');
      };
      while (j < input.size() && !ends_here(j)) ++j;
      i = j >= input.size() ? input.size() : j + (input[j] == '\a' ? 1 : 2);
    } else {
      ++i;  // a lone ESC: drop it, keep what follows
    }
  }
  return out;
}

std::optional<std::string_view> next_line(std::string_view text, std::size_t& pos) noexcept {
  if (pos >= text.size()) return std::nullopt;
  const std::size_t newline = text.find('\n', pos);
  const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
  std::string_view line = text.substr(pos, end - pos);
  if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  pos = newline == std::string_view::npos ? text.size() : newline + 1;
  return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

}  // namespace tolvar::text

// Sources compiled after this one in the same unit must not see the switch.
#undef TOLVAR_UTF8_BLOCKS

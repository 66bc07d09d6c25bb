#include "governance/metric_checks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/cpu_features.hpp"
#include "governance/blanking.hpp"
#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"
#include "governance/substring_counter.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

bool is_test_path(std::string_view path, bool include_test_underscore) {
  return contains(path, ".test.") || contains(path, ".spec.") || (include_test_underscore && contains(path, "test_"));
}

bool allowed_number(std::uint64_t n) {
  static constexpr std::uint64_t kAllowed[] = {
      12,  13,  16,  18,  21,  24,  32,  50,  60,  64,  65,  90,   100,  101,  128,  200,  201,  202,
      204, 255, 256, 301, 302, 304, 360, 365, 400, 401, 403, 404,  405,  409,  410,  422,  429,  500,
      502, 503, 504, 512, 1000, 1024, 2048, 3000, 3600, 4096, 5000, 8000, 8080, 8192, 10000, 86400};
  return std::find(std::begin(kAllowed), std::end(kAllowed), n) != std::end(kAllowed);
}

// The declared name of a line that begins with "const " or "let ", or empty.
std::string_view declared_name(std::string_view line) {
  std::string_view t = trim_both(line);
  std::string_view rest;
  if (t.starts_with("const ")) rest = t.substr(6);
  else if (t.starts_with("let ")) rest = t.substr(4);
  else return {};
  rest = trim_start(rest);
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t next = pos;
    char32_t c = decode_at(rest, next);
    if (!(c == '_' || is_alpha_or_numeric(c))) break;
    pos = next;
  }
  return rest.substr(0, pos);
}

// Whether a line may begin with "const " or "let " after its white space:
// past its ASCII white space comes a 'c', an 'l' or the first byte of a
// multi-byte character (which may be white space too). Most lines are told
// apart by their first bytes, without trimming them.
bool may_declare(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || (line[at] >= '\t' && line[at] <= '\r'))) ++at;
  if (at == line.size()) return false;
  const auto first = static_cast<unsigned char>(line[at]);
  return first == 'c' || first == 'l' || first >= 0x80;
}

// At most this many doubtful names are each searched for on their own.
constexpr std::size_t kSearchedOneByOne = 32;
// Up to this many distinct names, each is searched for (at most twice, with
// the text's filter and the wide search, a fraction of a step per byte)
// without first walking every run of the text (a few steps per byte) for
// the names it shows used: even when none is used, they cost less.
constexpr std::size_t kCountedWithoutTheWalk = 8;

bool is_name_char(char32_t c) { return c == '_' || is_alpha_or_numeric(c); }

// ASCII letters, digits and '_'.
constexpr auto kAsciiNameChars = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return table;
}();

// The character at `pos` and whether it can be part of a declared name;
// advances `pos` past it.
bool next_is_name_char(std::string_view text, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    ++pos;
    return kAsciiNameChars[b];
  }
  return is_name_char(decode_at(text, pos));
}

#if defined(__SSE2__)
// Bit i of `name` tells whether byte i of the 64 at `at` is an ASCII letter,
// digit or '_'; bit i of `high`, whether it is a byte of a multi-byte
// character.
void classify_64(const char* at, std::uint64_t& name, std::uint64_t& high) {
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i before_0 = _mm_set1_epi8('0' - 1);
  const __m128i after_9 = _mm_set1_epi8('9' + 1);
  const __m128i underscore = _mm_set1_epi8('_');
  name = 0;
  high = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * 16));
    // Bytes from 0x80 compare as negative, so none of them is a letter or a digit here.
    const __m128i lower = _mm_or_si128(block, fold);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, before_a), _mm_cmpgt_epi8(after_z, lower));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(block, before_0), _mm_cmpgt_epi8(after_9, block));
    const __m128i is_name = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(block, underscore));
    name |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_name))} << (part * 16);
    high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(block))} << (part * 16);
  }
}
#endif

#if defined(__x86_64__)
// The same masks from two loads of thirty-two bytes, each byte's class
// looked up by its two halves: bit 0 of a high half's entry stands for the
// digits' row, bit 1 for the rows of 'A'..'O' and 'a'..'o', bit 2 for those
// of 'P'..'Z' and 'p'..'z', bit 3 for '_'; a low half's entry holds each bit
// whose row has a name character at that column. Bytes from 0x80 have no
// row.
__attribute__((target("avx2"))) void classify_64_avx2(const char* at, std::uint64_t& name, std::uint64_t& high) {
  const __m256i rows = _mm256_setr_epi8(0, 0, 0, 1, 2, 4 | 8, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                        0, 0, 0, 1, 2, 4 | 8, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i columns = _mm256_setr_epi8(1 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4,
                                           1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 2 | 4, 2, 2, 2, 2, 2 | 8,  //
                                           1 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4,
                                           1 | 2 | 4, 1 | 2 | 4, 1 | 2 | 4, 2 | 4, 2, 2, 2, 2, 2 | 8);
  const __m256i low_half = _mm256_set1_epi8(0x0f);
  name = 0;
  high = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + half * 32));
    const __m256i row = _mm256_shuffle_epi8(rows, _mm256_and_si256(_mm256_srli_epi16(block, 4), low_half));
    const __m256i column = _mm256_shuffle_epi8(columns, _mm256_and_si256(block, low_half));
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(row, column), _mm256_setzero_si256());
    name |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(none))} << (half * 32);
    high |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(block))} << (half * 32);
  }
}
#endif

// Counts, capped at two, the runs of name characters that spell a declared
// name as a whole. Runs never overlap, so each is an occurrence the exact
// count of non-overlapping occurrences also finds: a name seen twice here is
// used. One pass over the text with a hash lookup per run, where counting
// every name anywhere needs an automaton of all names; a run whose first
// byte and length no declared name has is passed without hashing it. (A run
// left uncounted can only leave its name doubtful, to be counted exactly.)
// Sixty-four bytes of ASCII are split into runs at once from their bit
// masks; a run that reaches the end of those bytes, and any bytes holding a
// multi-byte character, are walked a character at a time.
void count_whole_names(std::string_view content, const std::pmr::unordered_map<std::string_view, std::size_t>& index,
                       std::pmr::vector<std::size_t>& counts) {
  const auto length_bit = [](std::size_t length) { return std::uint64_t{1} << std::min<std::size_t>(length, 63); };
  std::array<std::uint64_t, 256> lengths_by_first_byte{};  // bit min(length, 63) of each declared name
  for (const auto& entry : index)
    lengths_by_first_byte[static_cast<unsigned char>(entry.first.front())] |= length_bit(entry.first.size());
  const auto judge = [&](std::size_t start, std::size_t end) {
    const std::string_view run = content.substr(start, end - start);
    if ((lengths_by_first_byte[static_cast<unsigned char>(run.front())] & length_bit(run.size())) == 0) return;
    if (const auto it = index.find(run); it != index.end() && counts[it->second] < 2) ++counts[it->second];
  };
  // One separator or one whole run from `pos`, which starts neither inside
  // a run nor inside a character; returns the position after it.
  const auto walk_one = [&](std::size_t pos) {
    const std::size_t start = pos;
    if (!next_is_name_char(content, pos)) return pos;
    while (pos < content.size()) {
      std::size_t next = pos;
      if (!next_is_name_char(content, next)) break;
      pos = next;
    }
    judge(start, pos);
    return pos;
  };
#if defined(__x86_64__)
  const bool wide = cpu::has_avx2();
#endif
  std::size_t pos = 0;  // never inside a run: the byte before it ends one or is a separator
  while (pos < content.size()) {
#if defined(__SSE2__)
    if (pos + 64 <= content.size()) {
      std::uint64_t name = 0;
      std::uint64_t high = 0;
#if defined(__x86_64__)
      if (wide) classify_64_avx2(content.data() + pos, name, high);
      else classify_64(content.data() + pos, name, high);
#else
      classify_64(content.data() + pos, name, high);
#endif
      if (high == 0) {
        std::size_t after = pos + 64;
        for (std::uint64_t starts = name & ~(name << 1); starts != 0; starts &= starts - 1) {
          const int first = __builtin_ctzll(starts);
          const std::uint64_t beyond = ~name & (~std::uint64_t{0} << first);
          if (beyond == 0) {  // the run may go on past these bytes
            after = walk_one(pos + static_cast<std::size_t>(first));
            break;
          }
          judge(pos + static_cast<std::size_t>(first), pos + static_cast<std::size_t>(__builtin_ctzll(beyond)));
        }
        pos = after;
        continue;
      }
      const std::size_t end = pos + 64;
      while (pos < end) pos = walk_one(pos);
      continue;
    }
#endif
    pos = walk_one(pos);
  }
}

// The depth and deepest depth so far of `{` nesting, moved by the braces
// of one block of bytes given as masks (bit i: byte i is `{`, resp. `}`).
// The opens before a close each raise the depth, so between two closes only
// their count matters: each close is one step, the opens none of their own.
struct BraceDepth {
  std::int64_t depth = 0;
  std::int64_t deepest = 0;

  void step(char c) {
    if (c == '{') {
      ++depth;
      deepest = std::max(deepest, depth);
    } else if (c == '}' && depth > 0) {
      --depth;
    }
  }
  template <class Mask>
  void take(Mask open, Mask close) {
    for (; close != 0; close &= close - 1) {
      const Mask before = (close & (~close + 1)) - 1;  // the bits below the lowest close
      if (const Mask opens = open & before; opens != 0) {
        depth += std::popcount(opens);
        deepest = std::max(deepest, depth);
        open &= ~before;
      }
      if (depth > 0) --depth;  // a `}` with none open is ignored
    }
    if (open != 0) {
      depth += std::popcount(open);
      deepest = std::max(deepest, depth);
    }
  }
};

#if defined(__x86_64__)
// The masks of `{` and `}` in the thirty-two bytes at `at`.
__attribute__((target("avx2"))) inline void brace_masks_32(const char* at, std::uint32_t& opens,
                                                           std::uint32_t& closes) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  opens = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('{'))));
  closes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('}'))));
}

// Sixty-four bytes at a time (two loads, one test of both halves' masks),
// then one block of thirty-two; returns where it stopped. Every processor
// with AVX2 has the population count, which the masks' counts use.
__attribute__((target("avx2,popcnt"))) std::size_t brace_depth_avx2(std::string_view text, BraceDepth& state) {
  std::size_t at = 0;
  for (; at + 64 <= text.size(); at += 64) {
    std::uint32_t opens_low = 0, closes_low = 0, opens_high = 0, closes_high = 0;
    brace_masks_32(text.data() + at, opens_low, closes_low);
    brace_masks_32(text.data() + at + 32, opens_high, closes_high);
    const std::uint64_t opens = (std::uint64_t{opens_high} << 32) | opens_low;
    const std::uint64_t closes = (std::uint64_t{closes_high} << 32) | closes_low;
    if ((opens | closes) != 0) state.take(opens, closes);
  }
  if (at + 32 <= text.size()) {
    std::uint32_t opens = 0, closes = 0;
    brace_masks_32(text.data() + at, opens, closes);
    if ((opens | closes) != 0) state.take(opens, closes);
    at += 32;
  }
  return at;
}
#endif

// How deep `{` nests in the text (a `}` with none open is ignored). Only the
// braces move the depth, so bytes without one are passed a block at once.
std::int64_t deepest_brace_nesting(std::string_view text) {
  BraceDepth state;
  std::size_t at = 0;
#if defined(__x86_64__)
  if (text.size() >= 32 && cpu::has_avx2()) at = brace_depth_avx2(text, state);
#endif
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const auto opens = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, open)));
    const auto closes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, close)));
    if ((opens | closes) != 0) state.take(opens, closes);
  }
#endif
  for (; at < text.size(); ++at) state.step(text[at]);
  return state.deepest;
}

bool all_upper_letters(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size())
    if (!is_upper_case(decode_at(name, pos))) return false;
  return true;
}

}  // namespace

Decision check_magic_numbers(std::string_view path, std::string_view content) {
  // Every comparison needle holds "==", which blanking cannot create.
  if (!gates::magic_numbers.admits(path, content) || is_test_path(path, true)) return Decision::pass();
  std::size_t count = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    // Every needle holds "==", which blanking cannot make.
    if (line.find("==") == std::string_view::npos) return;
    if (starts_with_any(trim_start(line), {"//", "#", "*"})) return;
    const std::string_view b = scratch.blank(line);
    for (std::string_view needle : {"=== ", "== ", "!== ", "===\t"}) {
      std::size_t at = b.find(needle);
      if (at == std::string::npos) continue;
      std::size_t start = at + needle.size();
      std::size_t end = start;
      while (end < b.size() && b[end] >= '0' && b[end] <= '9') ++end;
      if (end == start) continue;
      std::uint64_t value = 0;
      auto [ptr, ec] = std::from_chars(b.data() + start, b.data() + end, value);
      if (ec != std::errc() || ptr != b.data() + end) continue;
      if (value >= 10 && !allowed_number(value)) ++count;
    }
  });
  if (count < 4) return Decision::pass();
  return Decision::fire(
      "QK-CODE-004",
      cat({"Tolvar: too many magic numbers (QK-CODE-004). `", path, "` has ", std::to_string(count),
           " numeric literals in comparison contexts. Magic numbers make code unreadable — extract them to named "
           "constants: `const NOT_FOUND = 404; if (status === NOT_FOUND)`."}));
}

Decision check_todo_comments(std::string_view path, std::string_view content) {
  if (is_test_path(path, true)) return Decision::pass();
  if (!gates::todo_comments.admits(path, content)) return Decision::pass();
  std::size_t count = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (!starts_with_any(trim_start(line), {"//", "#", "*", "/*", "<!--"})) return;
    if (contains_any(scratch.lower(line), {"todo", "fixme", "hack:", "xxx:"})) ++count;
  });
  if (count < 3) return Decision::pass();
  return Decision::fire(
      "QK-CODE-018",
      cat({"Tolvar: too many TODO/FIXME comments (QK-CODE-018). `", path, "` has ", std::to_string(count),
           " TODO/FIXME/HACK/XXX markers. Incomplete work in shipped code causes bugs. Resolve the markers or track "
           "them in your issue tracker instead of leaving them in source."}));
}

Decision check_unused_variables(std::string_view path, std::string_view content) {
  if (!gates::unused_variables.admits(path, content) || is_test_path(path, false)) return Decision::pass();
  // The lists and the index of one file's names are made in a block each
  // thread keeps (more from the heap only for a file of thousands of
  // names), and all let go at once: no allocation per name.
  alignas(std::max_align_t) thread_local std::array<std::byte, 16384> kept_block;
  std::pmr::monotonic_buffer_resource names_memory(kept_block.data(), kept_block.size());
  std::pmr::vector<std::string_view> declared(&names_memory);  // in line order, skipped names left out
  for_each_line(content, [&](std::string_view line) {
    if (!may_declare(line)) return;
    std::string_view name = declared_name(line);
    if (name.empty() || name.front() == '_' || all_upper_letters(name)) return;
    declared.push_back(name);
  });
  if (declared.size() < 3) return Decision::pass();
  // Only "fewer than two occurrences" matters. Whole-name runs settle most
  // names (a name declared twice, or used, is seen twice); the rest were seen
  // once, as their declaration, and may still occur inside longer words.
  std::pmr::unordered_map<std::string_view, std::size_t> index(&names_memory);
  for (auto name : declared) index.try_emplace(name, index.size());
  // A name declared twice is used, so three unused names are three names.
  if (index.size() < 3) return Decision::pass();
  // Each declaration is a whole run, so a doubtful name was declared once.
  std::pmr::vector<std::string_view> doubtful(&names_memory);  // in declaration order
  if (index.size() <= kCountedWithoutTheWalk) {
    // Every name is doubtful: the walk would only spare searches, and few
    // names cost fewer than it does.
    for (auto name : declared)
      if (index.at(name) == doubtful.size()) doubtful.push_back(name);
  } else {
    std::pmr::vector<std::size_t> whole(index.size(), 0, &names_memory);
    count_whole_names(content, index, whole);
    for (auto name : declared)
      if (whole[index.at(name)] < 2) doubtful.push_back(name);
  }
  // The finding names the first five unused names and needs three: count the
  // doubtful names as plain substrings in batches, in declaration order, until
  // five are known unused (one pass when most of them are).
  std::pmr::vector<std::string_view> unused(&names_memory);
  // The first names are each looked for at most twice, with the text's
  // filter and the wide search: most files settle within a few names, and a
  // search costs a fraction of the automaton's step per byte. The rest go to
  // the automaton in batches. Both count left to right without overlap.
  std::size_t first = 0;
  for (; first < doubtful.size() && first < kSearchedOneByOne && unused.size() < 5; ++first) {
    const std::string_view name = doubtful[first];
    const std::size_t at = find(content, name);
    if (at == std::string_view::npos || find(content, name, at + name.size()) == std::string_view::npos)
      unused.push_back(name);
  }
  for (std::size_t batch = 64; first < doubtful.size() && unused.size() < 5; first += batch, batch *= 2) {
    const std::size_t end = std::min(doubtful.size(), first + batch);
    const std::vector<std::string> names(doubtful.begin() + static_cast<std::ptrdiff_t>(first),
                                         doubtful.begin() + static_cast<std::ptrdiff_t>(end));
    const std::vector<std::size_t> counts = count_each_capped(names, content, 2);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (counts[i] < 2) unused.push_back(doubtful[first + i]);
  }
  if (unused.size() < 3) return Decision::pass();
  std::string names;
  for (std::size_t i = 0; i < unused.size() && i < 5; ++i) {
    if (i > 0) names += ", ";
    names += unused[i];
  }
  return Decision::fire(
      "QK-CODE-006",
      cat({"Tolvar: unused variables detected (QK-CODE-006). `", path,
           "` declares variables that are never referenced: ", names,
           ". Remove dead code, or prefix with `_` if intentionally unused."}));
}

Decision check_deep_nesting(std::string_view path, std::string_view content) {
  if (!gates::deep_nesting.admits(path, content)) return Decision::pass();
  const std::int64_t max_depth = deepest_brace_nesting(content);
  if (max_depth < 7) return Decision::pass();
  return Decision::fire(
      "QK-CODE-007",
      cat({"Tolvar: excessively deep nesting (QK-CODE-007). `", path, "` nests ", std::to_string(max_depth),
           " levels deep — code this nested is unreadable and error-prone. Extract inner logic into helper functions, "
           "use early returns (guard clauses), or flatten with `&&`/optional chaining. Target ≤4 levels of "
           "nesting."}));
}

}  // namespace tolvar::governance

/*
 * Turns the base64 character map of a tokenizer component into a normaliser that rewrites text
 * piece by piece. The factory decodes the field, splits the bytes into a trie and a pool of
 * replacements, and hands bad input to `fail_at` before a map is built. When text is normalised it
 * is cut into graphemes, and each is looked up in the trie, whose leaf value is an offset into the
 * pool. Lookups change nothing in the map, so one call leaves no state for the next.
 */
#include "knowledge/embed/tokenizer_precompiled.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "knowledge/embed/tokenizer_unicode.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// Six bits come in per character and a byte goes out once eight are waiting. For "TQ==", T is 19
// and Q is 16, so `bits` is 19 * 64 + 16 = 1232 with `count` 12; shifting out the 4 spare bits
// gives 77, "M".
std::optional<std::string> decode_base64(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = value_of(c);
    // White space and line breaks are refused like any other foreign character, and so is data
    // after the first "=".
    if (value < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // Six bits left over mean a lone last character, which cannot hold a byte. Two or four spare
  // bits are dropped, and padding may be left out: "TQ" decodes like "TQ==".
  if (padding > 2 || count >= 6) return std::nullopt;
  return out;
}

// The character map: a double-array trie (darts-clone units) from source
// byte strings to offsets into a pool of NUL-terminated replacements.
class CharsMap {
 public:
  CharsMap(std::vector<std::uint32_t> units, std::string pool) : units_(std::move(units)), pool_(std::move(pool)) {}

  // The replacement of the shortest source string that starts `chunk`.
  std::optional<std::string_view> transform(std::string_view chunk) const {
    const std::optional<std::uint32_t> index = first_prefix_value(chunk);
    if (!index || *index >= pool_.size()) return std::nullopt;
    const std::string_view rest = std::string_view(pool_).substr(*index);
    // An offset that points straight at a NUL gives an empty replacement, which deletes the piece;
    // that differs from none, which means the map lacks it. The view points into `pool_` and lives
    // only as long as the map.
    return rest.substr(0, rest.find('\0'));
  }

 private:
  static bool has_leaf(std::uint32_t unit) { return ((unit >> 8) & 1) == 1; }
  static std::uint32_t value(std::uint32_t unit) { return unit & ((1u << 31) - 1); }
  // Bit 31 is kept, so a unit that has it set can never equal an input byte.
  static std::uint32_t label(std::uint32_t unit) { return unit & ((1u << 31) | 0xFF); }
  // Bits 10 and up hold the offset, and bit 9 scales it by 256: (unit & 512) >> 6 is a shift of 8.
  // 0xC00 gives 3, while 0xE00 gives 3 << 8 = 768.
  static std::uint32_t offset(std::uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }

  // XOR with the byte selects a child, whose label must repeat that byte; XOR with the child's
  // offset then reaches the base of its own children, where a leaf value sits if there is one. The
  // walk ends at the first leaf, so with both "a" and "ab" in the map, "ab" is never reached.
  std::optional<std::uint32_t> first_prefix_value(std::string_view key) const {
    if (units_.empty()) return std::nullopt;
    std::size_t node = offset(units_[0]);
    for (const char byte : key) {
      const auto c = static_cast<unsigned char>(byte);
      // XOR with zero would stay on the slot kept for the leaf, so a NUL ends the key.
      if (c == 0) break;
      node ^= c;
      // Every step is checked: the map comes from a file.
      if (node >= units_.size()) return std::nullopt;
      const std::uint32_t unit = units_[node];
      if (label(unit) != c) return std::nullopt;
      node ^= offset(unit);
      if (node >= units_.size()) return std::nullopt;
      if (has_leaf(unit)) return value(units_[node]);
    }
    return std::nullopt;
  }

  std::vector<std::uint32_t> units_;
  std::string pool_;
};

class PrecompiledNormalizer final : public Normalizer {
 public:
  explicit PrecompiledNormalizer(std::optional<CharsMap> map) : map_(std::move(map)) {}

  void normalize(std::string& text) const override {
    if (!map_) return;
    std::string out;
    out.reserve(text.size());
    // A short grapheme is looked up whole first; otherwise each of its
    // characters is looked up alone, and kept when the map lacks it.
    for (const std::string_view grapheme : graphemes(text)) {
      // The limit counts bytes, not characters: "e" with a combining acute accent is 3 bytes and
      // is tried whole. A hit replaces the entire grapheme, even if the matched key is only its
      // first bytes.
      if (grapheme.size() < 6) {
        if (const auto replacement = map_->transform(grapheme)) {
          out += *replacement;
          continue;
        }
      }
      std::size_t pos = 0;
      while (pos < grapheme.size()) {
        const std::size_t start = pos;
        // Moves `pos` past one character, which both bounds `part` and keeps the loop advancing.
        text::next_code_point(grapheme, pos);
        const std::string_view part = grapheme.substr(start, pos - start);
        if (const auto replacement = map_->transform(part)) {
          out += *replacement;
        } else {
          out += part;
        }
      }
    }
    // The graphemes are views into `text`, so it may be overwritten only once the loop is done.
    text = std::move(out);
  }

 private:
  std::optional<CharsMap> map_;  // none: an empty map, which changes nothing
};

}  // namespace

std::unique_ptr<Normalizer> make_precompiled_normalizer(const Json& component, const std::string& path) {
  const std::string map_path = child_path(path, "precompiled_charsmap");
  const Json* encoded = optional(component, "precompiled_charsmap");
  if (encoded == nullptr) return std::make_unique<PrecompiledNormalizer>(std::nullopt);
  if (!encoded->is_string()) fail_at(map_path, "expected a base64 string");
  const std::optional<std::string> bytes = decode_base64(encoded->get_ref<const std::string&>());
  if (!bytes) fail_at(map_path, "not valid base64");
  // A field that decodes to no bytes is treated like an absent one.
  if (bytes->empty()) return std::make_unique<PrecompiledNormalizer>(std::nullopt);
  if (bytes->size() < 4) fail_at(map_path, "truncated character map");
  // The step through unsigned char matters: where char is signed, a byte of 0x80 or more would
  // otherwise widen with its high bits set and spoil the values joined below.
  const auto byte_at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[i])); };
  // Layout: a 4-byte little-endian trie size, the trie units, then the pool. A size of 8 means two
  // units, with the pool starting at byte 12.
  const std::uint32_t trie_size = byte_at(0) | byte_at(1) << 8 | byte_at(2) << 16 | byte_at(3) << 24;
  // Subtracting 4 from the length, already known to be at least 4, avoids the overflow that adding
  // 4 to a huge `trie_size` could cause.
  if (trie_size % 4 != 0 || trie_size > bytes->size() - 4) fail_at(map_path, "character map trie size out of bounds");
  std::vector<std::uint32_t> units(trie_size / 4);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::size_t at = 4 + i * 4;
    units[i] = byte_at(at) | byte_at(at + 1) << 8 | byte_at(at + 2) << 16 | byte_at(at + 3) << 24;
  }
  std::string pool = bytes->substr(4 + trie_size);
  if (!text::is_valid_utf8(pool)) fail_at(map_path, "character map replacements are not UTF-8");
  return std::make_unique<PrecompiledNormalizer>(CharsMap(std::move(units), std::move(pool)));
}

}  // namespace tolvar::knowledge::embed::detail

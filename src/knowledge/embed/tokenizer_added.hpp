#pragma once

// The added tokens of a tokenizer: texts cut out whole before the sub-word
// model sees the rest. Tokens marked `normalized` are looked for in the
// normalised text, the others in the raw text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/embed/tokenizer_parts.hpp"

namespace tolvar::knowledge::embed::detail {

struct Segment {
  std::string text;            // normalised, unless it is an added token
  std::optional<Token> added;  // set for an added token
  bool at_text_start = false;
};

class AddedVocabulary {
 public:
  // Reads `added_tokens` of the definition's root; fails on a malformed entry
  // or an id that clashes with another token.
  static AddedVocabulary parse(const Json& root, const std::string& path, const Model& model,
                               const Normalizer* normalizer);

  // Cuts the added tokens out of `text` and normalises what lies between them.
  std::vector<Segment> split(const std::string& text, const Normalizer* normalizer) const;

  std::optional<std::uint32_t> max_id() const { return max_id_; }

 private:
  struct Entry {
    std::string match;  // the text looked for (normalised content for normalised tokens)
    Token token;
    bool single_word = false;
    bool lstrip = false;
    bool rstrip = false;
  };
  // Entries indexed by the first byte of what they match, longest first.
  struct Matcher {
    std::array<std::vector<Entry>, 256> by_first_byte;
    bool empty = true;
  };

  static std::vector<Segment> cut(const Matcher& matcher, Segment segment);

  Matcher raw_;
  Matcher normalized_;
  std::optional<std::uint32_t> max_id_;
};

}  // namespace tolvar::knowledge::embed::detail

#pragma once

// A vocabulary: token texts and their ids, both ways.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "knowledge/embed/tokenizer_parts.hpp"

namespace tolvar::knowledge::embed::detail {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

class Vocab {
 public:
  // Reads an object of token -> id; fails on a repeated id or an empty vocabulary.
  static Vocab from_object(const Json& object, const std::string& path);
  // Adds a token (ids are unique; a repeated token keeps its first id).
  bool add(std::string token, std::uint32_t id);

  std::optional<std::uint32_t> id(std::string_view token) const;
  std::optional<std::string> token(std::uint32_t id) const;
  std::optional<std::uint32_t> max_id() const { return max_id_; }
  std::size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> ids_;
  std::unordered_map<std::uint32_t, std::string> tokens_;
  std::optional<std::uint32_t> max_id_;
};

std::unique_ptr<Model> parse_wordpiece(const Json& component, const std::string& path);
std::unique_ptr<Model> parse_bpe(const Json& component, const std::string& path);
std::unique_ptr<Model> parse_unigram(const Json& component, const std::string& path);

// The tokens <0x00>..<0xFF> of `bytes` when all are in the vocabulary.
std::optional<std::vector<Token>> byte_fallback_tokens(std::string_view bytes, const Vocab& vocab);

}  // namespace tolvar::knowledge::embed::detail

// The sub-word model of a tokenizer: which kind the definition names, and the
// vocabulary they share.

#include <cstdio>
#include <memory>
#include <string>

#include "knowledge/embed/tokenizer_parts.hpp"
#include "knowledge/embed/tokenizer_vocab.hpp"

namespace tolvar::knowledge::embed::detail {

// Builds a sub-word model from its JSON definition and keeps the vocabulary as two maps, token to
// id and id to token. Ids must be unique: `add` refuses one it already holds, and `from_object`
// turns that into an error naming the token's path. `parse_model` settles the type first, then
// hands the whole component to the matching parser.
Vocab Vocab::from_object(const Json& object, const std::string& path) {
  if (!object.is_object()) fail_at(path, "expected an object of token ids");
  Vocab vocab;
  for (const auto& [token, id_value] : object.items()) {
    const std::uint32_t id = require_id(id_value, child_path(path, token));
    if (!vocab.add(token, id)) fail_at(child_path(path, token), "id " + std::to_string(id) + " given twice");
  }
  return vocab;
}

bool Vocab::add(std::string token, std::uint32_t id) {
  if (tokens_.count(id) != 0) return false;
  // The copy into `tokens_` must come first, because the next line moves `token` away.
  tokens_.emplace(id, token);
  ids_.emplace(std::move(token), id);
  if (!max_id_ || id > *max_id_) max_id_ = id;
  return true;
}

std::optional<std::uint32_t> Vocab::id(std::string_view token) const {
  const auto found = ids_.find(token);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Vocab::token(std::uint32_t id) const {
  const auto found = tokens_.find(id);
  if (found == tokens_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::vector<Token>> byte_fallback_tokens(std::string_view bytes, const Vocab& vocab) {
  std::vector<Token> tokens;
  for (const char byte : bytes) {
    char name[8];
    // The cast through `unsigned char` stops a signed `char` from sign-extending: byte 0xC3 must
    // print as "<0xC3>". Six characters and the terminator fit the buffer.
    std::snprintf(name, sizeof name, "<0x%02X>", static_cast<unsigned>(static_cast<unsigned char>(byte)));
    const std::optional<std::uint32_t> id = vocab.id(name);
    // All or nothing: one byte without a token discards those already found, while empty input
    // gives an empty list.
    if (!id) return std::nullopt;
    tokens.push_back(Token{*id, name});
  }
  return tokens;
}

std::unique_ptr<Model> parse_model(const Json& component, const std::string& path) {
  require_object_value(component, path);
  std::string type;
  // A JSON null `type` counts as absent, so the keys decide then too.
  if (optional(component, "type") != nullptr) {
    type = component_type(component, path);
  } else if (component.contains("merges")) {
    // Older definitions leave the model's type out; its keys tell it.
    type = "BPE";
  } else if (component.contains("vocab") && component.at("vocab").is_array()) {
    type = "Unigram";
  } else if (component.contains("continuing_subword_prefix") && component.contains("max_input_chars_per_word")) {
    type = "WordPiece";
  } else {
    fail_at(child_path(path, "type"), "missing");
  }
  if (type == "WordPiece") return parse_wordpiece(component, path);
  if (type == "BPE") return parse_bpe(component, path);
  if (type == "Unigram") return parse_unigram(component, path);
  unsupported("model", type, path);
}

}  // namespace tolvar::knowledge::embed::detail

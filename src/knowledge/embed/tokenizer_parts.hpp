#pragma once

// The stages a tokenizer is assembled from, as the tokenizer's own source
// files see them: a normaliser rewrites text, a pre-tokeniser cuts it into
// words, the sub-word model turns a word into vocabulary tokens and the
// post-processor adds the start and end markers. Every stage is immutable
// once built, so the whole tokenizer may encode on many threads at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvar::knowledge::embed {
class OnigPattern;
}

namespace tolvar::knowledge::embed::detail {

using Json = nlohmann::json;

// One stretch of text between the cuts made so far. `at_text_start` is true
// only for the stretch that begins at the first byte of the input text (one
// scheme of the word-boundary marker adds it there alone).
struct Piece {
  std::string text;
  bool at_text_start = false;
};
using Pieces = std::vector<Piece>;

struct Token {
  std::uint32_t id = 0;
  std::string text;
};

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual void normalize(std::string& text) const = 0;
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  // Replaces every piece by the pieces it is cut into.
  virtual void pre_tokenize(Pieces& pieces) const = 0;
};

class Model {
 public:
  virtual ~Model() = default;
  // Appends the tokens of one word; throws tolvar::Error when a part of it has
  // no token and the model has no unknown token.
  virtual void tokenize(std::string_view word, std::vector<Token>& out) const = 0;
  virtual std::optional<std::uint32_t> token_to_id(std::string_view token) const = 0;
  virtual std::optional<std::string> id_to_token(std::uint32_t id) const = 0;
  // The largest id in the vocabulary (none for an empty vocabulary).
  virtual std::optional<std::uint32_t> max_id() const = 0;
};

class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  // How many tokens `process` adds to one sequence.
  virtual std::size_t added_tokens() const = 0;
  // Adds the markers around one sequence; `type_ids` runs beside `tokens`.
  virtual void process(std::vector<Token>& tokens, std::vector<std::uint32_t>& type_ids) const = 0;
};

// Reading the definition: every accessor names the JSON path of what it read
// in its error (`$.normalizer.normalizers[1].type`).
std::string child_path(const std::string& path, std::string_view key);
std::string index_path(const std::string& path, std::size_t index);
[[noreturn]] void fail_at(const std::string& path, const std::string& what);
const Json& require(const Json& object, std::string_view key, const std::string& path);
const Json* optional(const Json& object, std::string_view key);  // null when absent or JSON null
std::string require_string(const Json& object, std::string_view key, const std::string& path);
bool optional_bool(const Json& object, std::string_view key, bool fallback, const std::string& path);
std::uint32_t require_id(const Json& value, const std::string& path);
const Json& require_array(const Json& object, std::string_view key, const std::string& path);
const Json& require_object_value(const Json& value, const std::string& path);
// The `type` of a component; fails naming the path when absent.
std::string component_type(const Json& component, const std::string& path);
[[noreturn]] void unsupported(const std::string& kind, const std::string& type, const std::string& path);

// The `pattern` of Split and Replace: {"String": "..."} or {"Regex": "..."}.
struct TextPattern {
  std::string literal;                        // used when `regex` is null
  std::shared_ptr<const OnigPattern> regex;
  // Byte ranges of every match in `text`.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const;
};
TextPattern parse_pattern(const Json& object, const std::string& path);

std::unique_ptr<Normalizer> parse_normalizer(const Json& component, const std::string& path);
std::unique_ptr<PreTokenizer> parse_pre_tokenizer(const Json& component, const std::string& path);
std::unique_ptr<Model> parse_model(const Json& component, const std::string& path);
std::unique_ptr<PostProcessor> parse_post_processor(const Json& component, const std::string& path);

}  // namespace tolvar::knowledge::embed::detail

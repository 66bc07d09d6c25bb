/*
 * Turns the text of a model's `config.json` into a full BertConfig, or into a token limit alone.
 * Both readers hand a record type to the JSON reader, which learns the keys and their target
 * members from that type's `json_fields`. The full reader reports bad JSON as an Error, while the
 * limit reader swallows every failure, so a text the first rejects can still give the second a
 * usable limit.
 */
#include "knowledge/embed/bert_config.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/error.hpp"
#include "core/json/codec.hpp"

namespace tolvar::knowledge::embed {

// The unnamed parameter selects the overload by enum type; its value is not read.
constexpr auto json_enum_names(HiddenAct) {
  return std::array{std::pair{HiddenAct::Gelu, std::string_view("gelu")},
                    std::pair{HiddenAct::GeluApproximate, std::string_view("geluapproximate")},
                    std::pair{HiddenAct::Relu, std::string_view("relu")}};
}

constexpr auto json_enum_names(PositionEmbeddingType) {
  return std::array{std::pair{PositionEmbeddingType::Absolute, std::string_view("absolute")}};
}

namespace {

// Adds the JSON description to BertConfig without putting it in the public header. It must add no
// data members, because parse_bert_config returns just the base part.
struct ConfigRecord : BertConfig {
  static constexpr std::string_view json_name = "Config";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(
        field("vocab_size", &BertConfig::vocab_size, kRequired),
        field("hidden_size", &BertConfig::hidden_size, kRequired),
        field("num_hidden_layers", &BertConfig::num_hidden_layers, kRequired),
        field("num_attention_heads", &BertConfig::num_attention_heads, kRequired),
        field("intermediate_size", &BertConfig::intermediate_size, kRequired),
        field("hidden_act", &BertConfig::hidden_act, kRequired),
        field("hidden_dropout_prob", &BertConfig::hidden_dropout_prob, kRequired),
        field("max_position_embeddings", &BertConfig::max_position_embeddings, kRequired),
        field("type_vocab_size", &BertConfig::type_vocab_size, kRequired),
        field("initializer_range", &BertConfig::initializer_range, kRequired),
        field("layer_norm_eps", &BertConfig::layer_norm_eps, kRequired),
        field("pad_token_id", &BertConfig::pad_token_id, kRequired),
        field("position_embedding_type", &BertConfig::position_embedding_type),
        field("use_cache", &BertConfig::use_cache), field("classifier_dropout", &BertConfig::classifier_dropout),
        field("model_type", &BertConfig::model_type));
  }
};

struct MaxPos {
  std::optional<std::uint64_t> max_position_embeddings;
  static constexpr std::string_view json_name = "MaxPos";
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("max_position_embeddings", &MaxPos::max_position_embeddings));
  }
};

}  // namespace

BertConfig parse_bert_config(std::string_view json_text) {
  try {
    return json::read_document<ConfigRecord>(json_text);
  } catch (const json::JsonError& e) {
    // Only the JSON reader's own error is translated; others, such as a failed allocation, pass
    // through unchanged.
    throw Error(e.what());
  }
}

std::uint32_t read_max_len(std::string_view json_text) noexcept {
  try {
    const auto record = json::read_document<MaxPos>(json_text);
    const auto value = record.max_position_embeddings;
    // Clamped before the narrowing cast: 4294967296 gives 4294967295, where a bare cast would wrap
    // to 0.
    if (value && *value > 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, std::numeric_limits<std::uint32_t>::max()));
  } catch (...) {
  }
  // Reached for an absent key, a 0 and any exception, since one leaving a noexcept function would
  // end the process.
  return kDefaultMaxLen;
}

}  // namespace tolvar::knowledge::embed

#pragma once

// The encoder configuration of a local embedding model, read from its
// `config.json`: strict for the keys the encoder needs, lenient for the
// sequence limit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::knowledge::embed {

enum class HiddenAct { Gelu, GeluApproximate, Relu };
enum class PositionEmbeddingType { Absolute };

struct BertConfig {
  std::uint64_t vocab_size = 0;
  std::uint64_t hidden_size = 0;
  std::uint64_t num_hidden_layers = 0;
  std::uint64_t num_attention_heads = 0;
  std::uint64_t intermediate_size = 0;
  HiddenAct hidden_act = HiddenAct::Gelu;
  double hidden_dropout_prob = 0;
  std::uint64_t max_position_embeddings = 0;
  std::uint64_t type_vocab_size = 0;
  double initializer_range = 0;
  double layer_norm_eps = 0;
  std::uint64_t pad_token_id = 0;
  PositionEmbeddingType position_embedding_type = PositionEmbeddingType::Absolute;
  bool use_cache = false;
  std::optional<double> classifier_dropout;
  std::optional<std::string> model_type;
};

// Reads the configuration. Keys it does not know are passed over; a known key
// given twice, a value of the wrong type, a negative or fractional number where
// an unsigned one belongs, a value outside the choices or a missing required
// key throws tolvar::Error with the reader's message and position.
BertConfig parse_bert_config(std::string_view json_text);

// The token limit per text: `max_position_embeddings` when the text reads as an
// object holding it as an unsigned number above 0; 512 in every other case.
std::uint32_t read_max_len(std::string_view json_text) noexcept;

inline constexpr std::uint32_t kDefaultMaxLen = 512;

}  // namespace tolvar::knowledge::embed

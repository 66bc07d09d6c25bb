#pragma once

// A standard BERT text encoder (embeddings, then self-attention layers) with
// 32-bit float weights, run on the processor. It has no pooler: its output is
// the last layer's hidden state of every token. Once built it is only read, so
// any number of threads may run `forward` on it at once.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "knowledge/embed/bert_config.hpp"
#include "knowledge/embed/safetensors.hpp"

namespace tolvar::knowledge::embed {

struct DenseKernels;

// Row-major hidden states: `rows` tokens of `cols` values each.
struct HiddenStates {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> values;
};

class BertEncoder {
 public:
  // Builds the encoder from named tensors (copied; the caller may release them
  // afterwards). The
  // embeddings and the layers are looked up under the standard checkpoint
  // names, first without a prefix and then, when that fails and the config
  // names a `model_type`, under "<model_type>."; the first attempt's error is
  // the one reported. Every tensor's shape is held against the config: a
  // missing tensor or a shape that differs throws tolvar::Error.
  static BertEncoder build(const BertConfig& config, const TensorMap& tensors);

  BertEncoder(BertEncoder&&) noexcept;
  BertEncoder& operator=(BertEncoder&&) noexcept;
  BertEncoder(const BertEncoder&) = delete;
  BertEncoder& operator=(const BertEncoder&) = delete;
  ~BertEncoder();

  // Runs the encoder over one sequence of n tokens and gives n × hidden_size
  // states. Masked positions (mask 0) are not attended to. Throws
  // tolvar::Error when the three inputs differ in length, the sequence is
  // empty or longer than the position table, or an id is out of its table.
  HiddenStates forward(std::span<const std::uint32_t> input_ids, std::span<const std::uint32_t> token_type_ids,
                       std::span<const std::uint32_t> attention_mask) const;
  // The same with the given kernel set instead of the processor's best.
  HiddenStates forward(std::span<const std::uint32_t> input_ids, std::span<const std::uint32_t> token_type_ids,
                       std::span<const std::uint32_t> attention_mask, const DenseKernels& kernels) const;

  std::size_t hidden_size() const noexcept;
  std::size_t vocab_size() const noexcept;
  std::size_t max_positions() const noexcept;

 private:
  struct Impl;
  explicit BertEncoder(std::unique_ptr<const Impl> impl);
  std::unique_ptr<const Impl> impl_;
};

}  // namespace tolvar::knowledge::embed

#include "knowledge/embed/bert_encoder.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <Eigen/Core>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/error.hpp"

namespace tolvar::knowledge::embed {

// The weights that BertEncoder::Impl holds. Not file-local: a class with
// linkage should not have members whose types have none.
namespace bert_weights {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using RowVector = Eigen::Matrix<float, 1, Eigen::Dynamic>;

struct Linear {
  Matrix weight;  // [out, in], as checkpoints store it
  RowVector bias;
};

struct Norm {
  RowVector gamma;
  RowVector beta;
};

struct Layer {
  Linear qkv;  // query, key and value stacked: one product per layer instead of three
  Linear attention_out;
  Norm attention_norm;
  Linear intermediate;
  Linear output;
  Norm output_norm;
};

struct Embeddings {
  Matrix word;
  Matrix position;
  Matrix token_type;
  Norm norm;
};

}  // namespace bert_weights

namespace {

using bert_weights::Embeddings;
using bert_weights::Layer;
using bert_weights::Linear;
using bert_weights::Matrix;
using bert_weights::Norm;
using bert_weights::RowVector;

// Looks tensors up under one name prefix and checks their shapes.
class TensorSource {
 public:
  TensorSource(const TensorMap& tensors, std::string prefix) : tensors_(tensors), prefix_(std::move(prefix)) {}

  Matrix matrix(const std::string& name, std::size_t rows, std::size_t cols) const {
    const Tensor& t = find(name, {rows, cols});
    return Eigen::Map<const Matrix>(t.values.data(), static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
  }
  RowVector vector(const std::string& name, std::size_t size) const {
    const Tensor& t = find(name, {size});
    return Eigen::Map<const RowVector>(t.values.data(), static_cast<Eigen::Index>(size));
  }
  Linear linear(const std::string& name, std::size_t out, std::size_t in) const {
    return Linear{matrix(name + ".weight", out, in), vector(name + ".bias", out)};
  }
  Norm norm(const std::string& name, std::size_t size) const {
    return Norm{vector(name + ".weight", size), vector(name + ".bias", size)};
  }

 private:
  const Tensor& find(const std::string& name, const std::vector<std::size_t>& shape) const {
    const std::string full = prefix_ + name;
    const auto it = tensors_.find(full);
    if (it == tensors_.end()) throw Error(fmt::format("missing tensor `{}`", full));
    if (it->second.shape != shape)
      throw Error(fmt::format("tensor `{}` has shape [{}], expected [{}]", full, fmt::join(it->second.shape, ", "),
                              fmt::join(shape, ", ")));
    return it->second;
  }

  const TensorMap& tensors_;
  std::string prefix_;
};

void layer_norm(Matrix& x, const Norm& norm, float eps) {
  const float width = static_cast<float>(x.cols());
  for (Eigen::Index r = 0; r < x.rows(); ++r) {
    auto row = x.row(r);
    const float mean = row.sum() / width;
    row.array() -= mean;
    const float variance = row.squaredNorm() / width;
    const float scale = 1.0f / std::sqrt(variance + eps);
    row = (row.array() * scale * norm.gamma.array() + norm.beta.array()).matrix();
  }
}

void apply_linear(const Linear& layer, const Matrix& x, Matrix& out) {
  out.resize(x.rows(), layer.weight.rows());
  out.noalias() = x * layer.weight.transpose();
  out.rowwise() += layer.bias;
}

void activate(Matrix& x, HiddenAct act) {
  float* data = x.data();
  const Eigen::Index size = x.size();
  switch (act) {
    case HiddenAct::Relu:
      x = x.cwiseMax(0.0f);
      break;
    case HiddenAct::Gelu:
      for (Eigen::Index i = 0; i < size; ++i) data[i] = 0.5f * data[i] * (1.0f + std::erf(data[i] * 0.70710678118654752f));
      break;
    case HiddenAct::GeluApproximate: {
      constexpr float kC = 0.79788456080286536f;  // sqrt(2 / pi)
      auto a = x.array();
      a = 0.5f * a * (1.0f + (kC * (a + 0.044715f * a * a * a)).tanh());
      break;
    }
  }
}

void softmax_rows(Matrix& scores) {
  for (Eigen::Index r = 0; r < scores.rows(); ++r) {
    auto row = scores.row(r).array();
    row = (row - row.maxCoeff()).exp();
    row /= row.sum();
  }
}

std::size_t positive(std::uint64_t value, std::string_view key) {
  if (value == 0) throw Error(fmt::format("config: `{}` must be greater than 0", key));
  if (value > (std::uint64_t{1} << 31)) throw Error(fmt::format("config: `{}` of {} is too large", key, value));
  return static_cast<std::size_t>(value);
}

}  // namespace

struct BertEncoder::Impl {
  std::size_t hidden = 0;
  std::size_t heads = 0;
  std::size_t head_dim = 0;
  std::size_t intermediate = 0;
  std::size_t vocab = 0;
  std::size_t types = 0;
  std::size_t positions = 0;
  float eps = 1e-12f;
  HiddenAct act = HiddenAct::Gelu;
  Embeddings embeddings;
  std::vector<Layer> layers;

  Embeddings build_embeddings(const TensorSource& src) const {
    return Embeddings{src.matrix("embeddings.word_embeddings.weight", vocab, hidden),
                      src.matrix("embeddings.position_embeddings.weight", positions, hidden),
                      src.matrix("embeddings.token_type_embeddings.weight", types, hidden),
                      src.norm("embeddings.LayerNorm", hidden)};
  }

  std::vector<Layer> build_layers(const TensorSource& src, std::size_t count) const {
    std::vector<Layer> out;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string p = fmt::format("encoder.layer.{}.", i);
      Layer layer;
      const Linear q = src.linear(p + "attention.self.query", hidden, hidden);
      const Linear k = src.linear(p + "attention.self.key", hidden, hidden);
      const Linear v = src.linear(p + "attention.self.value", hidden, hidden);
      layer.qkv.weight.resize(static_cast<Eigen::Index>(3 * hidden), static_cast<Eigen::Index>(hidden));
      layer.qkv.weight << q.weight, k.weight, v.weight;
      layer.qkv.bias.resize(static_cast<Eigen::Index>(3 * hidden));
      layer.qkv.bias << q.bias, k.bias, v.bias;
      layer.attention_out = src.linear(p + "attention.output.dense", hidden, hidden);
      layer.attention_norm = src.norm(p + "attention.output.LayerNorm", hidden);
      layer.intermediate = src.linear(p + "intermediate.dense", intermediate, hidden);
      layer.output = src.linear(p + "output.dense", hidden, intermediate);
      layer.output_norm = src.norm(p + "output.LayerNorm", hidden);
      out.push_back(std::move(layer));
    }
    return out;
  }
};

BertEncoder::BertEncoder(std::unique_ptr<const Impl> impl) : impl_(std::move(impl)) {}
BertEncoder::BertEncoder(BertEncoder&&) noexcept = default;
BertEncoder& BertEncoder::operator=(BertEncoder&&) noexcept = default;
BertEncoder::~BertEncoder() = default;

std::size_t BertEncoder::hidden_size() const noexcept { return impl_->hidden; }
std::size_t BertEncoder::vocab_size() const noexcept { return impl_->vocab; }
std::size_t BertEncoder::max_positions() const noexcept { return impl_->positions; }

BertEncoder BertEncoder::build(const BertConfig& config, const TensorMap& tensors) {
  auto impl = std::make_unique<Impl>();
  impl->hidden = positive(config.hidden_size, "hidden_size");
  impl->heads = positive(config.num_attention_heads, "num_attention_heads");
  if (impl->hidden % impl->heads != 0)
    throw Error(fmt::format("config: hidden_size {} is not a multiple of num_attention_heads {}", impl->hidden,
                            impl->heads));
  impl->head_dim = impl->hidden / impl->heads;
  impl->intermediate = positive(config.intermediate_size, "intermediate_size");
  impl->vocab = positive(config.vocab_size, "vocab_size");
  impl->types = positive(config.type_vocab_size, "type_vocab_size");
  impl->positions = positive(config.max_position_embeddings, "max_position_embeddings");
  const std::size_t layer_count = positive(config.num_hidden_layers, "num_hidden_layers");
  if (!std::isfinite(config.layer_norm_eps) || config.layer_norm_eps < 0)
    throw Error("config: `layer_norm_eps` must be a finite number not below 0");
  impl->eps = static_cast<float>(config.layer_norm_eps);
  impl->act = config.hidden_act;

  // Each part is tried on its own so that the first attempt's errors are both known.
  auto attempt = [&](const std::string& prefix, std::optional<Error>& failure) {
    const TensorSource src(tensors, prefix);
    try {
      impl->embeddings = impl->build_embeddings(src);
    } catch (const Error& e) {
      failure = e;
    }
    try {
      impl->layers = impl->build_layers(src, layer_count);
    } catch (const Error& e) {
      if (!failure) failure = e;
    }
  };
  std::optional<Error> first;
  attempt("", first);
  if (first && config.model_type) {
    std::optional<Error> second;
    attempt(*config.model_type + ".", second);
    if (!second) first.reset();
  }
  if (first) throw *first;
  return BertEncoder(std::move(impl));
}

HiddenStates BertEncoder::forward(std::span<const std::uint32_t> input_ids, std::span<const std::uint32_t> token_type_ids,
                                  std::span<const std::uint32_t> attention_mask) const {
  const Impl& m = *impl_;
  const std::size_t n = input_ids.size();
  if (token_type_ids.size() != n || attention_mask.size() != n)
    throw Error(fmt::format("encoder inputs differ in length ({} ids, {} type ids, {} mask entries)", n,
                            token_type_ids.size(), attention_mask.size()));
  if (n == 0) throw Error("encoder input is empty");
  if (n > m.positions) throw Error(fmt::format("sequence of {} tokens exceeds the {} positions", n, m.positions));
  const auto rows = static_cast<Eigen::Index>(n);
  const auto hidden = static_cast<Eigen::Index>(m.hidden);

  Matrix x(rows, hidden);
  for (std::size_t i = 0; i < n; ++i) {
    if (input_ids[i] >= m.vocab) throw Error(fmt::format("token id {} is outside the vocabulary of {}", input_ids[i], m.vocab));
    if (token_type_ids[i] >= m.types)
      throw Error(fmt::format("token type id {} is outside the {} token types", token_type_ids[i], m.types));
    const auto r = static_cast<Eigen::Index>(i);
    x.row(r) = m.embeddings.word.row(input_ids[i]) + m.embeddings.position.row(r) +
               m.embeddings.token_type.row(token_type_ids[i]);
  }
  layer_norm(x, m.embeddings.norm, m.eps);

  // The usual extended attention mask: masked keys get the most negative float added.
  RowVector mask_bias(rows);
  for (std::size_t i = 0; i < n; ++i)
    mask_bias(static_cast<Eigen::Index>(i)) = attention_mask[i] != 0 ? 0.0f : std::numeric_limits<float>::lowest();

  const auto d = static_cast<Eigen::Index>(m.head_dim);
  const float inv_scale = 1.0f / std::sqrt(static_cast<float>(m.head_dim));
  Matrix qkv, context(rows, hidden), scores(rows, rows), projected, inner;
  for (const Layer& layer : m.layers) {
    apply_linear(layer.qkv, x, qkv);
    for (Eigen::Index h = 0; h < static_cast<Eigen::Index>(m.heads); ++h) {
      const auto q = qkv.middleCols(h * d, d);
      const auto k = qkv.middleCols(hidden + h * d, d);
      const auto v = qkv.middleCols(2 * hidden + h * d, d);
      scores.noalias() = q * k.transpose();
      scores *= inv_scale;
      scores.rowwise() += mask_bias;
      softmax_rows(scores);
      context.middleCols(h * d, d).noalias() = scores * v;
    }
    apply_linear(layer.attention_out, context, projected);
    x += projected;
    layer_norm(x, layer.attention_norm, m.eps);
    apply_linear(layer.intermediate, x, inner);
    activate(inner, m.act);
    apply_linear(layer.output, inner, projected);
    x += projected;
    layer_norm(x, layer.output_norm, m.eps);
  }

  HiddenStates out;
  out.rows = n;
  out.cols = m.hidden;
  out.values.assign(x.data(), x.data() + x.size());
  return out;
}

}  // namespace tolvar::knowledge::embed

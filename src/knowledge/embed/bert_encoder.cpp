/*
 * Checks a configuration against a set of named tensors, copies the tensors into weight matrices
 * and runs the encoder over one sequence at a time. `build` fills an Impl and then hands it over
 * as const; `forward` just reads it and keeps its work buffers local, so calls can overlap. The
 * kernels receive bare pointers and sizes, so they depend on the shapes checked at load and on the
 * lengths and ids checked at the start of each `forward`.
 */
#include "knowledge/embed/bert_encoder.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <Eigen/Core>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/error.hpp"
#include "knowledge/embed/dense_kernels.hpp"

namespace tolvar::knowledge::embed {

// The weights that BertEncoder::Impl holds. Not file-local: a class with
// linkage should not have members whose types have none.
namespace bert_weights {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using RowVector = Eigen::Matrix<float, 1, Eigen::Dynamic>;

struct Linear {
  // [in, out]: the checkpoint's [out, in] transposed once at load. The
  // product then reads the weights in the order its packing wants them
  // (contiguous runs along `out`); packing the stored order took a sixth of
  // every forward pass.
  Matrix weight;
  RowVector bias;
};

struct Norm {
  RowVector gamma;
  RowVector beta;
};

// One encoder layer, its fields in the order `forward` applies them. Each norm runs after its
// block's output has been added to the running state, not before the block.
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
  // Keeps a reference to the map, so the map must outlive this object. The prefix is put before
  // every name as it stands, including its closing dot.
  TensorSource(const TensorMap& tensors, std::string prefix) : tensors_(tensors), prefix_(std::move(prefix)) {}

  Matrix matrix(const std::string& name, std::size_t rows, std::size_t cols) const {
    const Tensor& t = find(name, {rows, cols});
    // The map is a view of the tensor's floats; the owning return type makes the copy, so the
    // result no longer depends on the tensor.
    return Eigen::Map<const Matrix>(t.floats().data(), static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
  }
  RowVector vector(const std::string& name, std::size_t size) const {
    const Tensor& t = find(name, {size});
    return Eigen::Map<const RowVector>(t.floats().data(), static_cast<Eigen::Index>(size));
  }
  // Takes the sizes in the checkpoint's order, output first, and returns the weight turned round:
  // out 3072 and in 768 checks for [3072, 768] and stores 768 × 3072.
  Linear linear(const std::string& name, std::size_t out, std::size_t in) const {
    return Linear{matrix(name + ".weight", out, in).transpose(), vector(name + ".bias", out)};
  }
  Norm norm(const std::string& name, std::size_t size) const {
    return Norm{vector(name + ".weight", size), vector(name + ".bias", size)};
  }

 private:
  // The returned reference points into the map. Shapes must match in rank as well as in size, so
  // [1, 768] is refused where [768] is expected. The messages carry the full name, which shows the
  // prefix that was tried.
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

// Rejects sizes the later arithmetic could not take: a 0 for the heads would divide by zero in
// `build`, and the upper bound (2147483648 itself still passes) leaves room for products such as 3
// * hidden in 64 bits.
std::size_t positive(std::uint64_t value, std::string_view key) {
  if (value == 0) throw Error(fmt::format("config: `{}` must be greater than 0", key));
  if (value > (std::uint64_t{1} << 31)) throw Error(fmt::format("config: `{}` of {} is too large", key, value));
  return static_cast<std::size_t>(value);
}

}  // namespace

// The sizes must be set before the two build functions run, because these take the expected tensor
// shapes from them. Both return their result instead of storing it, so a throw halfway leaves the
// members as they were.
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
      // Eigen's comma initialiser needs the target sized first. With inputs as rows, joining side
      // by side stacks the outputs: for hidden 768 the weight is 768 × 2304, and a product row
      // holds the query in columns 0 to 767, the key in 768 to 1535 and the value from 1536, the
      // layout the attention kernel expects.
      layer.qkv.weight.resize(static_cast<Eigen::Index>(hidden), static_cast<Eigen::Index>(3 * hidden));
      layer.qkv.weight << q.weight, k.weight, v.weight;
      layer.qkv.bias.resize(static_cast<Eigen::Index>(3 * hidden));
      layer.qkv.bias << q.bias, k.bias, v.bias;
      layer.attention_out = src.linear(p + "attention.output.dense", hidden, hidden);
      layer.attention_norm = src.norm(p + "attention.output.LayerNorm", hidden);
      // This step widens each token from hidden to intermediate values and the next brings it
      // back, hence the swapped sizes.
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
// The moves and the destructor are defined here because unique_ptr needs the complete Impl to
// delete it.
BertEncoder::~BertEncoder() = default;

// A moved-from encoder holds no Impl, so neither these accessors nor `forward` may be called on
// it.
std::size_t BertEncoder::hidden_size() const noexcept { return impl_->hidden; }
std::size_t BertEncoder::vocab_size() const noexcept { return impl_->vocab; }
std::size_t BertEncoder::max_positions() const noexcept { return impl_->positions; }

BertEncoder BertEncoder::build(const BertConfig& config, const TensorMap& tensors) {
  auto impl = std::make_unique<Impl>();
  impl->hidden = positive(config.hidden_size, "hidden_size");
  impl->heads = positive(config.num_attention_heads, "num_attention_heads");
  // Every head gets an equal slice of the hidden values: 768 over 12 heads gives 64 each, while 10
  // heads would leave 8 over and is refused.
  if (impl->hidden % impl->heads != 0)
    throw Error(fmt::format("config: hidden_size {} is not a multiple of num_attention_heads {}", impl->hidden,
                            impl->heads));
  impl->head_dim = impl->hidden / impl->heads;
  impl->intermediate = positive(config.intermediate_size, "intermediate_size");
  impl->vocab = positive(config.vocab_size, "vocab_size");
  impl->types = positive(config.type_vocab_size, "type_vocab_size");
  impl->positions = positive(config.max_position_embeddings, "max_position_embeddings");
  const std::size_t layer_count = positive(config.num_hidden_layers, "num_hidden_layers");
  // The value is added to a variance under a square root, so a negative one could produce NaN in
  // the states.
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
      // When both parts fail, the embeddings' error is the one kept.
      if (!failure) failure = e;
    }
  };
  std::optional<Error> first;
  attempt("", first);
  if (first && config.model_type) {
    std::optional<Error> second;
    // A model type of "bert" makes this attempt look for "bert.embeddings.word_embeddings.weight"
    // and so on.
    attempt(*config.model_type + ".", second);
    // Success here means both parts were assigned again, so nothing from a partly successful first
    // attempt remains.
    if (!second) first.reset();
  }
  if (first) throw *first;
  return BertEncoder(std::move(impl));
}

HiddenStates BertEncoder::forward(std::span<const std::uint32_t> input_ids, std::span<const std::uint32_t> token_type_ids,
                                  std::span<const std::uint32_t> attention_mask) const {
  return forward(input_ids, token_type_ids, attention_mask, dense_kernels());
}

HiddenStates BertEncoder::forward(std::span<const std::uint32_t> input_ids, std::span<const std::uint32_t> token_type_ids,
                                  std::span<const std::uint32_t> attention_mask, const DenseKernels& kernels) const {
  const Impl& m = *impl_;
  const std::size_t n = input_ids.size();
  if (token_type_ids.size() != n || attention_mask.size() != n)
    throw Error(fmt::format("encoder inputs differ in length ({} ids, {} type ids, {} mask entries)", n,
                            token_type_ids.size(), attention_mask.size()));
  if (n == 0) throw Error("encoder input is empty");
  // Token i takes row i of the position table, so with 512 positions a sequence of 512 fits and
  // one of 513 throws.
  if (n > m.positions) throw Error(fmt::format("sequence of {} tokens exceeds the {} positions", n, m.positions));
  const auto rows = static_cast<Eigen::Index>(n);
  const auto hidden = static_cast<Eigen::Index>(m.hidden);

  Matrix x(rows, hidden);
  for (std::size_t i = 0; i < n; ++i) {
    // Ids are checked before they index a table, because Eigen's own range check is an assertion
    // that NDEBUG builds drop.
    if (input_ids[i] >= m.vocab) throw Error(fmt::format("token id {} is outside the vocabulary of {}", input_ids[i], m.vocab));
    if (token_type_ids[i] >= m.types)
      throw Error(fmt::format("token type id {} is outside the {} token types", token_type_ids[i], m.types));
    const auto r = static_cast<Eigen::Index>(i);
    x.row(r) = m.embeddings.word.row(input_ids[i]) + m.embeddings.position.row(r) +
               m.embeddings.token_type.row(token_type_ids[i]);
  }
  // No residual here: x already holds the sum of the three embeddings and is just normalised.
  kernels.add_layer_norm(x.data(), nullptr, n, m.hidden, m.embeddings.norm.gamma.data(), m.embeddings.norm.beta.data(),
                         m.eps);

  // The usual extended attention mask: masked keys get the most negative float added.
  RowVector mask_bias(rows);
  // Any non-zero mask entry counts as visible. The bias is finite because the softmax subtracts
  // each row's maximum: with every token masked, minus infinity less itself would be NaN.
  for (std::size_t i = 0; i < n; ++i)
    mask_bias(static_cast<Eigen::Index>(i)) = attention_mask[i] != 0 ? 0.0f : std::numeric_limits<float>::lowest();

  // Allocated once and reused by every layer, which works because all layers share the same sizes.
  // The kernels write through raw pointers and never resize, so each buffer must have its full
  // size here.
  Matrix qkv(rows, 3 * hidden), context(rows, hidden), scores(rows, rows), projected(rows, hidden),
      inner(rows, static_cast<Eigen::Index>(m.intermediate));
  // `in` and `out` must be different matrices, since the kernel writes its product without
  // allowing for overlap.
  const auto linear = [&](const Linear& layer, const Matrix& in, Matrix& out) {
    kernels.linear(in.data(), n, static_cast<std::size_t>(in.cols()), layer.weight.data(), layer.bias.data(),
                   static_cast<std::size_t>(layer.weight.cols()), out.data());
  };
  // x carries the running state. Each block writes its result to `projected`, and x stays
  // untouched until add_layer_norm adds that result, as the residual sum needs the block's input.
  for (const Layer& layer : m.layers) {
    linear(layer.qkv, x, qkv);
    kernels.attention(qkv.data(), n, m.hidden, m.heads, mask_bias.data(), scores.data(), context.data());
    linear(layer.attention_out, context, projected);
    kernels.add_layer_norm(x.data(), projected.data(), n, m.hidden, layer.attention_norm.gamma.data(),
                           layer.attention_norm.beta.data(), m.eps);
    // Reads x after the attention result has been added and normalised, so this order matters.
    // `projected` is free to be overwritten below, its earlier content being already in x.
    linear(layer.intermediate, x, inner);
    kernels.activate(inner.data(), static_cast<std::size_t>(inner.size()), m.act);
    linear(layer.output, inner, projected);
    kernels.add_layer_norm(x.data(), projected.data(), n, m.hidden, layer.output_norm.gamma.data(),
                           layer.output_norm.beta.data(), m.eps);
  }

  // x is row-major, so value j of token i lands at i * cols + j; with 768 columns, token 2 starts
  // at 1536.
  HiddenStates out;
  out.rows = n;
  out.cols = m.hidden;
  out.values.assign(x.data(), x.data() + x.size());
  return out;
}

}  // namespace tolvar::knowledge::embed

// The body of one kernel set (see dense_kernels.hpp). Included by exactly one
// source per instruction set, each compiled with its own target flags, after
// it defines TOLVAR_DENSE_KERNELS_NS (the namespace of its set) and
// TOLVAR_DENSE_KERNELS_NAME. No include guard on purpose; no other file
// includes this one.
//
// Everything here works on raw pointers: no container or other library code
// with out-of-line instantiations is used, so that no code compiled with wider
// instructions can stand in for the baseline's copy of a shared inline
// function at link time. Eigen itself is renamed by the wide sets' sources.

#include <cmath>
#include <cstddef>
#include <limits>

#include <Eigen/Core>
#include <unsupported/Eigen/SpecialFunctions>

#include "knowledge/embed/dense_kernels.hpp"

namespace tolvar::knowledge::embed::TOLVAR_DENSE_KERNELS_NS {
namespace {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using RowVector = Eigen::Matrix<float, 1, Eigen::Dynamic>;
using ConstMatrixMap = Eigen::Map<const Matrix>;
using MatrixMap = Eigen::Map<Matrix>;
using ConstStridedMap = Eigen::Map<const Matrix, Eigen::Unaligned, Eigen::OuterStride<>>;
using StridedMap = Eigen::Map<Matrix, Eigen::Unaligned, Eigen::OuterStride<>>;
using ConstRowMap = Eigen::Map<const RowVector>;

Eigen::Index ix(std::size_t n) { return static_cast<Eigen::Index>(n); }

// Rows of the input taken per product: on long sequences one product over
// every row ran at half the rate of the same work in blocks of this many
// (Eigen's own blocking kept less of the weights in cache).
constexpr std::size_t kLinearRowBlock = 128;

void linear(const float* x, std::size_t rows, std::size_t in, const float* w, const float* bias, std::size_t out,
            float* y) {
  const ConstMatrixMap weight(w, ix(in), ix(out));
  const ConstRowMap shift(bias, ix(out));
  for (std::size_t first = 0; first < rows; first += kLinearRowBlock) {
    const std::size_t count = rows - first < kLinearRowBlock ? rows - first : kLinearRowBlock;
    const ConstMatrixMap input(x + first * in, ix(count), ix(in));
    MatrixMap result(y + first * out, ix(count), ix(out));
    result.noalias() = input * weight;
    result.rowwise() += shift;
  }
}

// Query rows taken at a time: their scores against every key stay in cache
// from the product through the softmax to the weighted sum, instead of a
// whole rows × rows matrix making several trips through memory.
constexpr std::size_t kAttentionRowBlock = 64;

void attention(const float* qkv, std::size_t rows, std::size_t hidden, std::size_t heads, const float* mask_bias,
               float* scratch, float* context) {
  const std::size_t d = hidden / heads;
  const float inv_scale = 1.0f / std::sqrt(static_cast<float>(d));
  const Eigen::OuterStride<> qkv_stride(ix(3 * hidden));
  const ConstRowMap bias(mask_bias, ix(rows));
  // Most texts mask nothing: then the bias is all zeros and is not added.
  const bool masked = (bias.array() != 0.0f).any();
  for (std::size_t h = 0; h < heads; ++h) {
    const ConstStridedMap k(qkv + hidden + h * d, ix(rows), ix(d), qkv_stride);
    const ConstStridedMap v(qkv + 2 * hidden + h * d, ix(rows), ix(d), qkv_stride);
    for (std::size_t first = 0; first < rows; first += kAttentionRowBlock) {
      const std::size_t count = rows - first < kAttentionRowBlock ? rows - first : kAttentionRowBlock;
      const ConstStridedMap q(qkv + first * 3 * hidden + h * d, ix(count), ix(d), qkv_stride);
      MatrixMap scores(scratch, ix(count), ix(rows));
      // The scale goes on the few query values, not on the many scores.
      scores.noalias() = (q * inv_scale) * k.transpose();
      if (masked) scores.rowwise() += bias;
      StridedMap slice(context + first * hidden + h * d, ix(count), ix(d), Eigen::OuterStride<>(ix(hidden)));
      // Softmax without its division: the weighted sum of each row is divided
      // by the row's total afterwards, d values instead of rows.
      Eigen::Matrix<float, Eigen::Dynamic, 1> totals(ix(count));
      for (Eigen::Index r = 0; r < scores.rows(); ++r) {
        auto row = scores.row(r).array();
        row = (row - row.maxCoeff()).exp();
        totals(r) = row.sum();
      }
      slice.noalias() = scores * v;
      slice.array().colwise() /= totals.array();
    }
  }
}

void activate(float* x, std::size_t size, HiddenAct act) {
  auto a = Eigen::Map<Eigen::ArrayXf>(x, ix(size));
  switch (act) {
    case HiddenAct::Relu:
      a = a.max(0.0f);
      break;
    case HiddenAct::Gelu:
      a = 0.5f * a * (1.0f + (a * 0.70710678118654752f).erf());
      break;
    case HiddenAct::GeluApproximate: {
      constexpr float kC = 0.79788456080286536f;  // sqrt(2 / pi)
      a = 0.5f * a * (1.0f + (kC * (a + 0.044715f * a * a * a)).tanh());
      break;
    }
  }
}

void add_layer_norm(float* x, const float* residual, std::size_t rows, std::size_t cols, const float* gamma,
                    const float* beta, float eps) {
  MatrixMap m(x, ix(rows), ix(cols));
  if (residual != nullptr) m += ConstMatrixMap(residual, ix(rows), ix(cols));
  const auto g = ConstRowMap(gamma, ix(cols)).array();
  const auto b = ConstRowMap(beta, ix(cols)).array();
  const float width = static_cast<float>(cols);
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    auto row = m.row(r);
    const float mean = row.sum() / width;
    row.array() -= mean;
    const float variance = row.squaredNorm() / width;
    const float scale = 1.0f / std::sqrt(variance + eps);
    row = (row.array() * scale * g + b).matrix();
  }
}

constexpr DenseKernels kKernels{TOLVAR_DENSE_KERNELS_NAME, &linear, &attention, &activate, &add_layer_norm};

}  // namespace

const DenseKernels& kernels() noexcept { return kKernels; }

}  // namespace tolvar::knowledge::embed::TOLVAR_DENSE_KERNELS_NS

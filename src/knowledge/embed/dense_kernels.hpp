#pragma once

// The encoder's arithmetic on row-major float matrices, compiled once for
// the baseline instruction set of the build and, on x86-64, once more for
// AVX2 with FMA and once for AVX-512. One set is chosen at first use for the
// processor the program runs on, so the same executable runs everywhere and
// uses the widest units it finds. Both sets compute the same functions; they differ only in
// rounding (fused multiply-adds, wider reductions).

#include <cstddef>
#include <string_view>

#include "knowledge/embed/bert_config.hpp"

namespace tolvar::knowledge::embed {

struct DenseKernels {
  std::string_view name;  // "avx512", "avx2+fma" or "baseline"

  // y = x · w + bias: x is rows × in, w is in × out (a checkpoint's linear
  // weight transposed), bias has out entries, y is rows × out.
  void (*linear)(const float* x, std::size_t rows, std::size_t in, const float* w, const float* bias, std::size_t out,
                 float* y);

  // Scaled dot-product attention of every head. qkv is rows × 3·hidden (the
  // queries, keys and values side by side, each split into `heads` slices of
  // hidden / heads); mask_bias (rows entries, 0 or the most negative float)
  // is added to every row of scores; context (rows × hidden) gets each head's
  // weighted values in its slice; scratch holds rows × rows floats.
  void (*attention)(const float* qkv, std::size_t rows, std::size_t hidden, std::size_t heads, const float* mask_bias,
                    float* scratch, float* context);

  // The hidden activation, element-wise in place.
  void (*activate)(float* x, std::size_t size, HiddenAct act);

  // x += residual, then every row normalised to mean 0 and variance 1 (eps
  // added to the variance) and scaled by gamma and shifted by beta.
  void (*add_layer_norm)(float* x, const float* residual, std::size_t rows, std::size_t cols, const float* gamma,
                         const float* beta, float eps);
};

// The set compiled for the build's baseline instruction set.
const DenseKernels& baseline_dense_kernels() noexcept;

// The AVX2+FMA set when it was built in and this processor has both; else none.
const DenseKernels* avx2_dense_kernels() noexcept;

// The AVX-512 (F, VL, DQ, with FMA) set when built in and supported; else none.
const DenseKernels* avx512_dense_kernels() noexcept;

// The set the encoder uses, chosen once per process: the widest one built in
// and supported. TOLVAR_EMBED_KERNELS at the first call holds it down:
// "baseline" forces the baseline set, "avx2" goes no wider than AVX2.
const DenseKernels& dense_kernels() noexcept;

}  // namespace tolvar::knowledge::embed

/*
 * Picks the set of arithmetic kernels the encoder runs on. Each instruction set has its own
 * namespace with a `kernels()` function, and a wide set is offered as a pointer that is null when
 * the build or the processor lacks it. The final choice tries them from widest to narrowest.
 */
#include "knowledge/embed/dense_kernels.hpp"

#include <optional>
#include <string>

#include "core/env.hpp"

namespace tolvar::knowledge::embed {

namespace dense_baseline {
const DenseKernels& kernels() noexcept;
}
#if defined(TOLVAR_EMBED_SIMD)
namespace dense_avx2 {
const DenseKernels& kernels() noexcept;
}
namespace dense_avx512 {
const DenseKernels& kernels() noexcept;
}
#endif

const DenseKernels& baseline_dense_kernels() noexcept { return dense_baseline::kernels(); }

// The processor's (and the operating system's) support is asked once per
// set; it includes the system saving the wide registers.
const DenseKernels* avx2_dense_kernels() noexcept {
#if defined(TOLVAR_EMBED_SIMD)
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return usable ? &dense_avx2::kernels() : nullptr;
#else
  return nullptr;
#endif
}

const DenseKernels* avx512_dense_kernels() noexcept {
#if defined(TOLVAR_EMBED_SIMD)
  static const bool usable = [] {
    __builtin_cpu_init();
    // All four features are required: a processor with avx512f but not avx512vl gets null here.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma");
  }();
  return usable ? &dense_avx512::kernels() : nullptr;
#else
  return nullptr;
#endif
}

const DenseKernels& dense_kernels() noexcept {
  static const DenseKernels& chosen = []() -> const DenseKernels& {
    std::optional<std::string> forced;
    // A failed read counts as an unset variable, as nothing may escape this noexcept function.
    try {
      forced = env::get("TOLVAR_EMBED_KERNELS");
    } catch (...) {
      forced.reset();
    }
    if (forced && *forced == "baseline") return baseline_dense_kernels();
    // Other values act as if unset; "avx2" skips just this step and can still end at the baseline.
    if (!(forced && *forced == "avx2")) {
      if (const DenseKernels* widest = avx512_dense_kernels()) return *widest;
    }
    if (const DenseKernels* wide = avx2_dense_kernels()) return *wide;
    return baseline_dense_kernels();
  }();
  return chosen;
}

}  // namespace tolvar::knowledge::embed

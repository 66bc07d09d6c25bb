// The encoder's kernels for AVX2 with FMA. The build compiles this one source
// with -mavx2 -mfma (when the dispatch is enabled; otherwise it is empty), and
// the dispatcher calls into it only on a processor that has both.
//
// Eigen's templates are instantiated here under another namespace name: a
// template instantiated with the same name in the baseline kernels would be
// one symbol for the linker, which could keep this unit's wide copy for the
// whole program and fault on a processor without AVX2. (In a Release build
// `nm -C` on this object shows no code outside that namespace and this
// set's own.)

#if defined(__AVX2__) && defined(__FMA__)

#define Eigen tolvar_eigen_avx2
#define TOLVAR_DENSE_KERNELS_NS dense_avx2
#define TOLVAR_DENSE_KERNELS_NAME "avx2+fma"
#include "knowledge/embed/dense_kernels_impl.hpp"

#endif

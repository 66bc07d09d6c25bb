// The encoder's kernels for AVX-512 (F, VL, DQ) with FMA. Built like the
// AVX2 set (see dense_kernels_avx2.cpp), with its own name for Eigen.

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512DQ__) && defined(__FMA__)

#define Eigen tolvar_eigen_avx512
#define TOLVAR_DENSE_KERNELS_NS dense_avx512
#define TOLVAR_DENSE_KERNELS_NAME "avx512"
#include "knowledge/embed/dense_kernels_impl.hpp"

#endif

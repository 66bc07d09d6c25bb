// The encoder's kernels for the build's baseline instruction set.

#define TOLVAR_DENSE_KERNELS_NS dense_baseline
#define TOLVAR_DENSE_KERNELS_NAME "baseline"
#include "knowledge/embed/dense_kernels_impl.hpp"

#pragma once

// The processor's vector features, as the C library recorded them at
// start-up: a `cpuid` of our own traps to the hypervisor on a virtual
// machine, which costs more than a hook's whole check of a payload. Each is
// looked up once per process.

#if defined(__x86_64__)
#include <cpuid.h>
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif
#endif

namespace tolvar::cpu {

inline bool has_ssse3() noexcept {
#if !defined(__x86_64__)
  return false;
#elif defined(CPU_FEATURE_ACTIVE)
  static const bool active = CPU_FEATURE_ACTIVE(SSSE3);
  return active;
#else
  static const bool active = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
  }();
  return active;
#endif
}

// AVX2 where the C library can say whether the system lets it be used;
// without that record it is not used at all (the operating system's part of
// the answer needs more than `cpuid`).
inline bool has_avx2() noexcept {
#if defined(__x86_64__) && defined(CPU_FEATURE_ACTIVE)
  static const bool active = CPU_FEATURE_ACTIVE(AVX2);
  return active;
#else
  return false;
#endif
}

}  // namespace tolvar::cpu

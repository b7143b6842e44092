#pragma once

// The hot loops of the Zstandard decoder are inlined into two builds of their callers on
// x86-64: one for any processor, and one for those with BMI2 and AVX2 (variable shifts
// and bit counts in one instruction, 32-byte moves), taken when the processor has them.
#define VANTREL_ZSTD_HOT [[gnu::always_inline]] inline
#define VANTREL_ZSTD_LAMBDA __attribute__((always_inline))
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VANTREL_ZSTD_DISPATCH 1
#define VANTREL_ZSTD_FAST [[gnu::target("arch=x86-64-v3")]]

namespace vantrel::Zstd {

// Whether this processor runs the second build; asked once, from any thread.
inline bool fastProcessor() {
  static const bool fast = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");
  }();
  return fast;
}

}  // namespace vantrel::Zstd
#endif

// Opens and closes an AVX2 region of a twin file. Every vector file opens
//   #include "simd/avx2_target.h"
//   FIXAAC_AVX2_BEGIN
// after its portable includes (so no shared inline helper is compiled for
// AVX2) and ends the region with FIXAAC_AVX2_END. Only functions defined
// inside the region use AVX2 instructions; they run only at
// SIMD_AVX2 (simd/simd_level.h).
#ifndef FIXAAC_SIMD_AVX2_TARGET_H
#define FIXAAC_SIMD_AVX2_TARGET_H

#include <immintrin.h>

#if defined(__clang__)
#define FIXAAC_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define FIXAAC_AVX2_END _Pragma("clang attribute pop")
#else
#define FIXAAC_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define FIXAAC_AVX2_END _Pragma("GCC pop_options")
#endif

#endif  // FIXAAC_SIMD_AVX2_TARGET_H

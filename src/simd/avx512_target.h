// Opens and closes an AVX-512 region of a twin file, as avx2_target.h does
// for AVX2:
//   #include "simd/avx512_target.h"
//   FIXAAC_AVX512_BEGIN
// after the file's portable includes, FIXAAC_AVX512_END at its end. Only the
// functions defined inside use AVX-512 (F, BW, DQ, VL) instructions; they run
// only at SIMD_AVX512 (simd/simd_level.h).
#ifndef FIXAAC_SIMD_AVX512_TARGET_H
#define FIXAAC_SIMD_AVX512_TARGET_H

#include <immintrin.h>

#if defined(__clang__)
#define FIXAAC_AVX512_BEGIN                                                               \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,avx512f,avx512bw,avx512dq,avx512vl\"))), \
            apply_to = function)")
#define FIXAAC_AVX512_END _Pragma("clang attribute pop")
#else
// GCC 12's own intrinsics initialize their "undefined" vectors from
// themselves (__m512i __Y = __Y), which -Wuninitialized reports where they
// are inlined; the warning is off for the region.
#define FIXAAC_AVX512_BEGIN                                                                       \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512bw,avx512dq,avx512vl\")") \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define FIXAAC_AVX512_END _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif

#endif  // FIXAAC_SIMD_AVX512_TARGET_H

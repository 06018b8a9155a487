// Opens and closes a region compiled with BMI1, BMI2 and LZCNT (andn, bextr,
// shlx/shrx/sarx, bzhi, lzcnt, tzcnt), SSE2, which 64-bit x86 has anyway
// and 32-bit x86 needs named, as avx2_target.h does for AVX2, and SSE4.1
// (pmovsxbd widens a quad's four values from memory in one step):
//   #include "simd/bmi_target.h"
//   FIXAAC_BMI_BEGIN
// after the file's portable includes, FIXAAC_BMI_END at its end. The bit
// loops gain from them: a shift by a register count takes any register
// instead of cl and leaves the flags alone, and a count of leading zeros is
// one instruction without a test for zero. Every processor with AVX2 has
// them, so the functions of the region run at SIMD_AVX2 and above
// (simd/simd_level.h; CpuHasAvx2 checks all three).
#ifndef FIXAAC_SIMD_BMI_TARGET_H
#define FIXAAC_SIMD_BMI_TARGET_H

#if defined(__clang__)
#define FIXAAC_BMI_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"sse2,sse4.1,bmi,bmi2,lzcnt\"))), apply_to = function)")
#define FIXAAC_BMI_END _Pragma("clang attribute pop")
#else
#define FIXAAC_BMI_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"sse2,sse4.1,bmi,bmi2,lzcnt\")")
#define FIXAAC_BMI_END _Pragma("GCC pop_options")
#endif

#endif  // FIXAAC_SIMD_BMI_TARGET_H

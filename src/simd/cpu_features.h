// Whether this build and this processor can run the AVX2 and AVX-512 twins.
// The level a handle runs is chosen once from this (simd/simd_level.h). The
// twins give the same bits for every input (each has a differential test
// against its scalar reference); they only run faster.
#ifndef FIXAAC_SIMD_CPU_FEATURES_H
#define FIXAAC_SIMD_CPU_FEATURES_H

// Defining FIXAAC_HAVE_AVX2_CODE as 0 (cmake -DFIXAAC_HAVE_AVX2_CODE=0) builds
// the scalar code alone, which is how its whole-stream results are checked
// on a machine that has AVX2.
#ifndef FIXAAC_HAVE_AVX2_CODE
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define FIXAAC_HAVE_AVX2_CODE 1
#else
#define FIXAAC_HAVE_AVX2_CODE 0
#endif
#endif

// The same for the AVX-512 twins (-DFIXAAC_HAVE_AVX512_CODE=0 leaves them
// out; the AVX2 ones stay). They need 64-bit x86 and the AVX2 code, whose
// twins run the stages that have no AVX-512 one.
#ifndef FIXAAC_HAVE_AVX512_CODE
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && FIXAAC_HAVE_AVX2_CODE
#define FIXAAC_HAVE_AVX512_CODE 1
#else
#define FIXAAC_HAVE_AVX512_CODE 0
#endif
#endif
#if FIXAAC_HAVE_AVX512_CODE && !FIXAAC_HAVE_AVX2_CODE
#error "the AVX-512 code needs the AVX2 code (FIXAAC_HAVE_AVX2_CODE)"
#endif

#if FIXAAC_HAVE_AVX2_CODE
#include <cpuid.h>
#endif

namespace fixaac {

// True when the processor has BMI1, BMI2 and LZCNT, which the bit loops of
// the vector levels use (simd/bmi_target.h). Every processor with AVX2 has
// them; a virtual machine might still hide them, so the levels check. LZCNT
// is read from CPUID leaf 0x80000001 itself: not every compiler's
// __builtin_cpu_supports knows it.
inline bool CpuHasBmi() {
#if FIXAAC_HAVE_AVX2_CODE
    if (!__builtin_cpu_supports("bmi") || !__builtin_cpu_supports("bmi2")) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
#else
    return false;
#endif
}

// True when this processor (and the operating system) can run the AVX2
// routines and the bit loops built for BMI1, BMI2 and LZCNT. Reads the C
// runtime's record of the CPU features and CPUID; no state of the library's
// own.
inline bool CpuHasAvx2() {
#if FIXAAC_HAVE_AVX2_CODE
    return __builtin_cpu_supports("avx2") && CpuHasBmi();
#else
    return false;
#endif
}

// True when this processor (and the operating system) can run the AVX-512
// routines: foundation, byte/word, doubleword/quadword and the 128/256-bit
// forms of them.
inline bool CpuHasAvx512() {
#if FIXAAC_HAVE_AVX512_CODE
    return CpuHasAvx2() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

}  // namespace fixaac

#endif  // FIXAAC_SIMD_CPU_FEATURES_H

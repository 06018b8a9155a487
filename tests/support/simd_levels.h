// The vector levels a test can run on this machine and in this build, so that
// one run covers the portable code, the AVX2 twins and the AVX-512 twins:
// a test sets CoreState::SimdLevel (or calls a level's routines) for each.
#ifndef FIXAAC_TESTS_SUPPORT_SIMD_LEVELS_H
#define FIXAAC_TESTS_SUPPORT_SIMD_LEVELS_H

#include <vector>

#include "simd/simd_level.h"

namespace testsimd {

inline std::vector<fixaac::SimdLevel> RunnableSimdLevels() {
    std::vector<fixaac::SimdLevel> levels;
    for (fixaac::SimdLevel l : {fixaac::SIMD_PORTABLE, fixaac::SIMD_AVX2, fixaac::SIMD_AVX512})
        if (fixaac::SimdLevelRuns(l)) levels.push_back(l);
    return levels;
}

inline const char* SimdLevelName(int level) {
    switch (level) {
        case fixaac::SIMD_PORTABLE: return "portable";
        case fixaac::SIMD_AVX2: return "avx2";
        case fixaac::SIMD_AVX512: return "avx512";
        default: return "unknown";
    }
}

}  // namespace testsimd

#endif  // FIXAAC_TESTS_SUPPORT_SIMD_LEVELS_H

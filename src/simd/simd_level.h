// The one choice between the portable stages and their vector twins.
//
// AAC_DEC_Init (and AAC_DEC_Reset, which makes a fresh work area) stores
// BestSimdLevel() in CoreState::SimdLevel; every stage reads that field and
// nothing else to pick its twin, so a handle runs one level for its whole
// life. Every twin gives the bits of its portable reference for every input
// (each has a differential test), so the level changes speed only. The
// all-zero state is SIMD_PORTABLE, which runs everywhere; tests write the
// field to run every level the machine has (ForEachSimdLevel of the tests,
// tests/support/simd_levels.h), and the build options FIXAAC_HAVE_AVX2_CODE
// and FIXAAC_HAVE_AVX512_CODE leave the vector code out.
#ifndef FIXAAC_SIMD_SIMD_LEVEL_H
#define FIXAAC_SIMD_SIMD_LEVEL_H

#include <cstdint>

#include "simd/cpu_features.h"

namespace fixaac {

// Ordered: a level runs the twins of every level below it where it has none
// of its own (SIMD_AVX512 runs the AVX2 twins of the stages without an
// AVX-512 one).
enum SimdLevel : int32_t {
    SIMD_PORTABLE = 0,
    SIMD_AVX2 = 1,
    SIMD_AVX512 = 2,
};

// True when this build and this processor can run the level.
inline bool SimdLevelRuns(int32_t level) {
    switch (level) {
        case SIMD_PORTABLE: return true;
        case SIMD_AVX2: return CpuHasAvx2();
        case SIMD_AVX512: return CpuHasAvx512();
        default: return false;
    }
}

// The highest level this build and this processor can run.
inline SimdLevel BestSimdLevel() {
    if (CpuHasAvx512()) return SIMD_AVX512;
    return CpuHasAvx2() ? SIMD_AVX2 : SIMD_PORTABLE;
}

// True when the stored level selects the AVX2 twins (or AVX-512 ones).
inline bool UseAvx2(int32_t level) { return level >= SIMD_AVX2; }

// True when the stored level selects the AVX-512 twins.
inline bool UseAvx512(int32_t level) { return level >= SIMD_AVX512; }

}  // namespace fixaac

#endif  // FIXAAC_SIMD_SIMD_LEVEL_H

// The one choice between the portable stages and their vector twins.
//
// AAC_DEC_Init (and AAC_DEC_Reset, which makes a fresh work area) stores
// BestSimdLevel() in CoreState::SimdLevel; every stage reads that field and
// nothing else to pick its twin, so a handle runs one level for its whole
// life. Every twin gives the bits of its portable reference for every input
// (each has a differential test), so the level changes speed only. The
// all-zero state is SIMD_PORTABLE, which runs everywhere; tests write the
// field to run the portable code on a machine with AVX2.
#ifndef FIXAAC_SIMD_SIMD_LEVEL_H
#define FIXAAC_SIMD_SIMD_LEVEL_H

#include <cstdint>

#include "simd/cpu_features.h"

namespace fixaac {

// Ordered: a level runs the twins of every level below it. Room is left for
// a wider level above SIMD_AVX2.
enum SimdLevel : int32_t {
    SIMD_PORTABLE = 0,
    SIMD_AVX2 = 1,
};

// The highest level this build and this processor can run.
inline SimdLevel BestSimdLevel() { return CpuHasAvx2() ? SIMD_AVX2 : SIMD_PORTABLE; }

// True when the stored level selects the AVX2 twins.
inline bool UseAvx2(int32_t level) { return level >= SIMD_AVX2; }

}  // namespace fixaac

#endif  // FIXAAC_SIMD_SIMD_LEVEL_H

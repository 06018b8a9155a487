// AVX2 twins of FillNoiseBand and NormalizeNoiseBand (same contracts, same
// bits, the same generator steps; see simd/cpu_features.h).
// tests/spectral/noise_subst_avx2_test.cpp compares them with the scalar
// routines on random bands.
#ifndef FIXAAC_SPECTRAL_NOISE_SUBST_AVX2_H
#define FIXAAC_SPECTRAL_NOISE_SUBST_AVX2_H

#include <cstdint>

#include "simd/simd_level.h"

namespace fixaac {
struct NoiseGroupBands;
}

namespace fixaac {

// Only to be called at SIMD_AVX2 (simd/simd_level.h).
void FillNoiseBandAvx2(int32_t* coefficients, int32_t* seed, int count);
uint32_t NormalizeNoiseBandAvx2(int32_t* coefficients, int count, int16_t noiseEnergy);

// NoiseEntryFlags (noise_subst.h), 32 entries per compare.
void NoiseEntryFlagsAvx2(const uint8_t* codebooks, int entries, uint64_t flags[2]);

// One noise band whole: with seed, count values drawn into coefficients
// (FillNoiseBand), else the values there kept; with share, the raw values
// copied there too (ShareNoiseBand); then NormalizeNoiseBand. Bands of up to
// 16 lines (the short-window bands) stay in registers throughout, loaded and
// stored through lane masks.
uint32_t NoiseBandAvx2(int32_t* coefficients, int32_t* share, int32_t* seed, int count,
                       int16_t noiseEnergy);

// NoiseGroup (noise_subst.h): every band through NoiseBandAvx2's code, in
// one call per group.
uint32_t NoiseGroupAvx2(const NoiseGroupBands& group, int32_t* seed);

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_NOISE_SUBST_AVX2_H

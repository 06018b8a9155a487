// AVX-512 twin of NoiseGroup (same contract, same bits, the same generator
// steps; see simd/cpu_features.h). tests/spectral/noise_subst_avx2_test.cpp
// compares it with the portable routine on random groups.
#ifndef FIXAAC_SPECTRAL_NOISE_SUBST_AVX512_H
#define FIXAAC_SPECTRAL_NOISE_SUBST_AVX512_H

#include <cstdint>

#include "simd/simd_level.h"

namespace fixaac {
struct NoiseGroupBands;
}

namespace fixaac {

// Only to be called at SIMD_AVX512 (simd/simd_level.h).
// NoiseGroup (noise_subst.h) for groups whose bands are at most 16 lines
// wide, lie in ascending order within the window and do not overlap (every
// short-window band of 32 to 48 kHz): each band in one register, the gains
// of eight bands at a time in vector lanes. Other groups go to
// NoiseGroupAvx2. Row and Share must not overlap.
uint32_t NoiseGroupAvx512(const NoiseGroupBands& group, int32_t* seed);

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_NOISE_SUBST_AVX512_H

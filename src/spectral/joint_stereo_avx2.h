// The M/S and intensity lines of joint stereo, and their AVX2 twins (same
// bits; see simd/cpu_features.h). tests/spectral/joint_stereo_avx2_test.cpp
// compares both on random lines.
#ifndef FIXAAC_SPECTRAL_JOINT_STEREO_AVX2_H
#define FIXAAC_SPECTRAL_JOINT_STEREO_AVX2_H

#include <cstdint>

#include "simd/simd_level.h"

namespace fixaac {

// n lines of a band under M/S in place: l = l + r, r = l - r, through the
// halved, saturated path when either input reaches 2^30 in magnitude; ORs
// the magnitudes written into *leftOr and *rightOr.
void MidSideLines(int32_t* l, int32_t* r, int n, uint32_t* leftOr, uint32_t* rightOr);

// Only to be called at SIMD_AVX2 (simd/simd_level.h).
void MidSideLinesAvx2(int32_t* l, int32_t* r, int n, uint32_t* leftOr, uint32_t* rightOr);

// n lines of an intensity band: r = l * scale (Q30) * 2^shift, that is
// MulHigh(l, scale) shifted left by shift (saturating to int32, shifts above
// 30 taken as 30) or, for shift <= 0, right by -shift (at most 31); ORs the
// magnitudes written into *rightOr.
void IntensityLines(const int32_t* l, int32_t* r, int n, int32_t scale, int shift, uint32_t* rightOr);

// Only to be called at SIMD_AVX2 (simd/simd_level.h).
void IntensityLinesAvx2(const int32_t* l, int32_t* r, int n, int32_t scale, int shift, uint32_t* rightOr);

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_JOINT_STEREO_AVX2_H

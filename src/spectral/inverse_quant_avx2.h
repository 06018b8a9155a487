// AVX2 twin of InverseQuantizeBand (same contract, same bits; see
// simd/cpu_features.h). tests/spectral/inverse_quant_avx2_test.cpp
// compares both on random bands.
#ifndef FIXAAC_SPECTRAL_INVERSE_QUANT_AVX2_H
#define FIXAAC_SPECTRAL_INVERSE_QUANT_AVX2_H

#include <cstdint>

#include "simd/simd_level.h"

namespace fixaac {

// Only to be called at SIMD_AVX2 (simd/simd_level.h).
uint32_t InverseQuantizeBandAvx2(int32_t* coefficients, int count, int16_t sf);

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_INVERSE_QUANT_AVX2_H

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

// InverseQuantizeWindow (inverse_quant.h) with the band routine's vector
// code inside one loop: one OR of the lanes per window, the |q| <= 15 table
// of a band loaded from QuantizedValueRows for scale factors 0..255.
uint32_t InverseQuantizeWindowAvx2(int32_t* window, const int16_t* offsets, int bands,
                                   const uint8_t* codebooks, const int16_t* scaleFactors,
                                   uint32_t* codebooksSeen);

// InverseQuantizeWindowMidSide (inverse_quant.h), the sums and differences
// taken band by band while the converted lines are in registers: the right
// channel's lines are stored once, as differences, instead of being stored,
// loaded again and stored again by MidSideLinesAvx2.
uint32_t InverseQuantizeWindowMidSideAvx2(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                          const uint8_t* codebooks, const int16_t* scaleFactors,
                                          uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                          uint32_t* codebooksSeen);

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_INVERSE_QUANT_AVX2_H

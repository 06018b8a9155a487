// AVX-512 twins of the long-window inverse quantization of
// inverse_quant_avx2.h (same contract, same bits; see simd/cpu_features.h).
// tests/spectral/inverse_quant_avx2_test.cpp compares them with the
// portable routines on random windows.
#ifndef FIXAAC_SPECTRAL_INVERSE_QUANT_AVX512_H
#define FIXAAC_SPECTRAL_INVERSE_QUANT_AVX512_H

#include <cstdint>

#include "simd/simd_level.h"
#include "state/dequant_segment.h"

namespace fixaac {

// Only to be called at SIMD_AVX512 (simd/simd_level.h).
// InverseQuantizeBand (inverse_quant.h), for the codebook 11 bands of the
// fused eight-short path (noiseless/spectral_data.h, FusedDequant): the
// band's row in one register, sixteen lines per vector under a lane mask.
uint32_t InverseQuantizeBandAvx512(int32_t* coefficients, int count, int16_t sf);

// The bands of a run one after the other, n lines from coefficients on,
// band b of segment[b].Lines lines with the scale factor segment[b].Sf and
// its row segment[b].Row (entry 16 of QuantizedValueRows[Sf]); n is the sum
// of whole bands' lines. As InverseQuantizeBandAvx512 band by band, the OR
// of all; the vectors' OR reduced once per run.
uint32_t InverseQuantizeBandsAvx512(int32_t* coefficients, int n, const DequantSegment* segment);

// InverseQuantizeWindow (inverse_quant.h): the band's row of
// QuantizedValueRows held in two registers, so that one permute converts
// sixteen lines of |q| <= 15.
uint32_t InverseQuantizeWindowAvx512(int32_t* window, const int16_t* offsets, int bands,
                                     const uint8_t* codebooks, const int16_t* scaleFactors,
                                     uint32_t* codebooksSeen);

// InverseQuantizeWindowMidSide (inverse_quant.h) in the same way, the sums
// and differences taken while the converted lines are in registers.
uint32_t InverseQuantizeWindowMidSideAvx512(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                            const uint8_t* codebooks, const int16_t* scaleFactors,
                                            uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                            uint32_t* codebooksSeen);

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_INVERSE_QUANT_AVX512_H

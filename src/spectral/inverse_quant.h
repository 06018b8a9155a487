// Inverse quantization: quantized integers to coefficients with 5 fraction
// bits (the standard's x_rescal * 32), and the channel's guard-bit count.
#ifndef FIXAAC_SPECTRAL_INVERSE_QUANT_H
#define FIXAAC_SPECTRAL_INVERSE_QUANT_H

#include <cstdint>

#include "parse/state.h"

namespace fixaac {

// 0, AAC_ERR_NULL, or AAC_ERR_ELEMENT when a band would reach past line 1023.
int InverseQuantizeChannel(AacDecHandle* handle, int ch);

// Converts count words in place with scale factor sf (offset 100 not yet
// removed); returns the OR of the magnitudes written.
uint32_t InverseQuantizeBand(int32_t* coefficients, int count, int sf);

extern const int32_t QuarterStepGain[4];      // rnd(2^(k/4) * 2^30), Q30
extern const int32_t FourThirdsSmall[4][16];  // x = 0..3 in Q28, 4..15 in Q25, with 2^(k/4)
extern const int32_t FourThirdsMid[48];       // x = 16..63, Q23
extern const int32_t FourThirdsPolyA[5];
extern const int32_t FourThirdsPolyB[5];
extern const int32_t FourThirdsOctaveGain[8];  // Q31
extern const int32_t FourThirdsOctaveShift[8];

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_INVERSE_QUANT_H

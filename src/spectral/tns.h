// Temporal noise shaping filter.
#ifndef FIXAAC_SPECTRAL_TNS_H
#define FIXAAC_SPECTRAL_TNS_H

#include <cstdint>

#include "state/decoder_state.h"

namespace fixaac {

// Runs the transmitted TNS filters of element channel ch (0 or 1) over its
// coefficients in place and lowers Headroom[ch]; uses TnsLpc and TnsState as
// work areas. Order and band limits follow the handle's Profile (0 Main,
// 1 LC, 2 SSR; any other value applies no filter). Returns 0, or -1 without
// handle or CoreState, or when SampleRateIndex is outside 0..11.
int ApplyTnsFilter(AacDecHandle* handle, int ch);

// Converts order (0..20) transmitted codes of width coefBits (3 or 4; any
// other width leaves lpc unchanged) into order Q20 direct-form
// coefficients. scratch holds at least order - 1 words.
void TnsCoefToLpc(int order, int coefBits, const int8_t* coefficients, int32_t* lpc,
                  int32_t* scratch);

// All-pole filter y[n] = x[n] + sum lpc[j] * y[n - 1 - j] (lpc Q20) over size
// lines in place, from firstLine upward (direction 0) or downward (direction
// 1), starting from a zero history in state[0 .. order - 1]. Output lines
// saturate to the int32 range. Returns the OR of the magnitudes written.
uint32_t TnsAllPoleFilter(int size, int direction, int order, int32_t* firstLine,
                          const int32_t* lpc, int32_t* state);

extern const int32_t TnsReflection3[16];  // [code & 15], Q31, 3-bit codes
extern const int32_t TnsReflection4[16];  // [code & 15], Q31, 4-bit codes

// The TNS band limits by rate (TnsMaxBands*) are in state/decoder_state.h.

constexpr int kTnsMaxOrder = 20;   // largest order limit (Main, long windows)

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_TNS_H

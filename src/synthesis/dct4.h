// DCT-IV over an N/2-point FFT: y = -(1/(2N)) DCT-IV(x), in place.
#ifndef FIXAAC_SYNTHESIS_DCT4_H
#define FIXAAC_SYNTHESIS_DCT4_H

#include <cstdint>

namespace fixaac {

// sizeIndex 0: N = 128, 1: N = 1024; any other value leaves the block
// untouched. block: N values in the units of the spectral coefficients, replaced
// by the transform in the same units. guardBits: the channel's Headroom; from
// 4 up the plain path, below 4 the input is shifted down by 4 - guardBits
// (counts below -1 are taken as -1, so at most 5) and the output shifted back
// up with saturation into [-2^30, 2^30 - 1].
void Dct4(int sizeIndex, int32_t* block, int guardBits);

// Dct4(1, x, guardBits), then the window routine of a long window_sequence
// on x (windowing.h): OverlapOnlyLong (sequence ONLY_LONG_SEQUENCE),
// OverlapLongStart (LONG_START_SEQUENCE) or OverlapLongStop (any other
// value) with the other arguments. The time values are windowed as the
// post-twiddle makes them and never stored: x is left as it came.
void Dct4LongWindow(int32_t* x, int guardBits, int sequence, int32_t* overlap, int16_t* out, int stride, int shape,
                    int prevShape);

// Q30 (-(cos a + sin a), -sin a) pairs, a = (n + 1/4) pi / N: [0..127] for
// N = 128, [128..1151] for N = 1024, in groups (n = i, n = N/2 - 1 - i).
extern const int32_t PreTwiddleTable[1152];
// Q30 (cos b + sin b, sin b) pairs, b = k pi / 1024, k = 0..256.
extern const int32_t PostTwiddleTable[514];

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_DCT4_H

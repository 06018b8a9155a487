// DCT-IV over an N/2-point FFT: y = -(1/(2N)) DCT-IV(x), in place.
#ifndef FIXAAC_SYNTHESIS_DCT4_H
#define FIXAAC_SYNTHESIS_DCT4_H

#include <cstdint>

namespace fixaac {

// sizeIndex 0: N = 128, 1: N = 1024. guardBits: the channel's Headroom;
// below 4 the input is shifted down and the output back up with saturation.
void Dct4(int sizeIndex, int32_t* block, int guardBits);

extern const int32_t PreTwiddleTable[1152];  // Q30
extern const int32_t PostTwiddleTable[514];  // Q30 (cos + sin, sin) pairs

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_DCT4_H

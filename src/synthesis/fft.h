// In-place radix-4 complex FFT of 64 or 512 points, output DFT / (N / 4).
#ifndef FIXAAC_SYNTHESIS_FFT_H
#define FIXAAC_SYNTHESIS_FFT_H

#include <cstdint>

namespace fixaac {

// sizeIndex 0: 64 points, 1: 512 points. buffer: 2N int32, real at even
// index, imaginary at odd index; every input magnitude below 2^26.
void Fft(int sizeIndex, int32_t* buffer);

void FftBitReverse(int32_t* buffer, int sizeIndex);

extern const uint8_t BitReversePairs[146];
extern const int32_t FftTwiddlesEven[504];   // Q30 (cos + sin, -sin) pairs
extern const int32_t FftTwiddlesOdd[1008];

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_FFT_H

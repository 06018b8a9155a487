// In-place radix-4 complex FFT of 64 or 512 points, output DFT / (N / 4).
#ifndef FIXAAC_SYNTHESIS_FFT_H
#define FIXAAC_SYNTHESIS_FFT_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace fixaac {

// Forward transform (kernel e^(-j 2 pi n k / N)) in natural output order,
// divided by N / 4 (16 for 64 points, 128 for 512). sizeIndex 0: 64 points,
// 1: 512 points; any other value leaves the buffer untouched. buffer: 2N
// int32, real at even index, imaginary at odd index; the caller keeps every
// input magnitude below 2^26 so no sum wraps (larger input wraps, defined).
void Fft(int sizeIndex, int32_t* buffer);

// Bit-reversal permutation over log2(N) bits, by swaps; its own inverse.
void FftBitReverse(int32_t* buffer, int sizeIndex);
// Fft after its bit reversal: the first pass and the radix-4 passes, on a
// buffer whose value k already holds input value rev(k).
void FftPasses(int sizeIndex, int32_t* buffer);

// [0..16] for 64 points, [17..145] for 512 points: pairs (a, r(a)) with
// 1 <= a < r(a), a 0, then every a >= 1 with r(a) = a, a 0; r reverses
// log2(N) - 2 bits.
extern const uint8_t BitReversePairs[146];
// Q30 (cos + sin, -sin) pairs, per pass block of span g entries of three
// pairs (angles 2t, t, 3t with t = 2 pi j / (4g)): g = 4, 16, 64 ...
extern const int32_t FftTwiddlesEven[504];
// ... and g = 8, 32, 128.
extern const int32_t FftTwiddlesOdd[1008];

// Bit reversal over 6 and 4 bits, for the first passes of the vector FFTs.
constexpr std::array<uint8_t, 64> ReverseBits(int bits) {
    std::array<uint8_t, 64> r{};
    for (int i = 0; i < (1 << bits); ++i) {
        int v = 0;
        for (int b = 0; b < bits; ++b) v |= ((i >> b) & 1) << (bits - 1 - b);
        r[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v);
    }
    return r;
}
inline constexpr std::array<uint8_t, 64> kReverse6 = ReverseBits(6);
inline constexpr std::array<uint8_t, 64> kReverse4 = ReverseBits(4);
static_assert(kReverse6[1] == 32 && kReverse6[6] == 24 && kReverse4[1] == 8 && kReverse4[6] == 6);

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_FFT_H

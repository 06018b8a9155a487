// AVX2 versions of the synthesis stages (fft_avx2.cpp, dct4_avx2.cpp,
// windowing_avx2.cpp), run when the handle's level is SIMD_AVX2
// (simd/simd_level.h).
//
// The scalar code (fft.cpp, dct4.cpp, windowing.cpp) is the reference: every
// AVX2 routine performs exactly its integer operations (the same products,
// sums that wrap the same way, the same saturation), eight lanes at a time,
// so the output is identical for every input, in or out of contract.
// tests/synthesis/synthesis_avx2_test.cpp runs both on random inputs and demands
// identical output. On other architectures, or on x86 processors without
// AVX2, the scalar code runs.
#ifndef FIXAAC_SYNTHESIS_SYNTHESIS_AVX2_H
#define FIXAAC_SYNTHESIS_SYNTHESIS_AVX2_H

#include <cstdint>

#include "simd/simd_level.h"

namespace fixaac {

// Same contracts as Fft, Dct4 and the Overlap* routines of windowing.h. Only
// to be called at SIMD_AVX2 (simd/simd_level.h). Strides other than 1 and 2 take
// the scalar routine.
void FftAvx2(int sizeIndex, int32_t* buffer);
// The FFT twin from src into dst (the bit reversal done on the way), for the
// DCT-IV twin.
void FftOutOfPlaceAvx2(int sizeIndex, const int32_t* src, int32_t* dst);
void Dct4Avx2(int sizeIndex, int32_t* block, int guardBits);
void OverlapOnlyLongAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape);
void OverlapLongStartAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                          int prevShape);
void OverlapLongStopAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape);
void OverlapEightShortAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape);

// The two halves of the scalar Dct4 around its FFT: es is the input shift
// (0..5) that Dct4 derives from the guard bits.
void Dct4PreTwiddle(int sizeIndex, int32_t* buffer, int es);
void Dct4PostTwiddle(int sizeIndex, int32_t* buffer, int es);
void Dct4PreTwiddleAvx2(int sizeIndex, int32_t* buffer, int es);
void Dct4PostTwiddleAvx2(int sizeIndex, int32_t* buffer, int es);

// Twiddle and window tables in AVX2 lane order, made from the scalar tables by
// scripts/gen_simd_tables.py (layouts described there).
extern const int32_t FftTwiddlesEvenAvx2[240];
extern const int32_t FftTwiddlesOddAvx2[2016];
extern const int32_t PreTwiddleAvx2[2304];
extern const int32_t PostTwiddleAvx2[2304];
// The same for the AVX-512 twins (synthesis_avx512.h): the vector of two
// consecutive AVX2 steps is one aligned 64-byte load.
extern const int32_t FftTwiddlesEvenAvx512[240];
extern const int32_t FftTwiddlesOddAvx512[2016];
// The DCT-IV twiddles of N = 128 only (the long transform reads
// PreTwiddleLongAvx512 and LongPostTwiddleAvx512).
extern const int32_t PreTwiddleAvx512[256];
extern const int32_t PostTwiddleAvx512[256];
// The N = 128 pre-twiddle for complex values 16R..16R + 15 (R = 0..3) as
// three 16-lane vectors (w0 - 2 w1, w0, w1) of each value's pair, then
// (from 192) the same one word on: the odd words in the even lanes below
// them, as vpmuldq reads them.
extern const int32_t PreTwiddleShortAvx512[384];
constexpr int kPreTwiddleShortOneOn = 192;
// The same for N = 1024, complex values 16R..16R + 15 for R = 0..31.
extern const int32_t PreTwiddleLongAvx512[1536];
// The FFT passes and the post-twiddle of the 128-point DCT-IV on separate
// real and imaginary vectors (lane orders in scripts/gen_simd_tables.py),
// then (from 480) the same one word on.
extern const int32_t ShortSplitAvx512[960];
constexpr int kShortSplitOneOn = 480;
// The N = 1024 post-twiddle on separate real and imaginary vectors (lane
// orders in gen_simd_tables.py).
extern const int32_t LongPostTwiddleAvx512[1536];
// The 512-point FFT's spans 8 (interleaved), 32 and 128 (separate parts) of
// the AVX-512 long transform, each factor vector followed by one holding its
// odd lanes' factors in the low words (layout in gen_simd_tables.py).
extern const int32_t LongPassesAvx512[3168];
// The windows of windowing.h as n/2 words s_j followed by n/2 words c_j;
// the short ones then (from 128) the same one word on.
extern const int32_t SineWindowLongSplitAvx2[1024];
extern const int32_t KbdWindowLongSplitAvx2[1024];
extern const int32_t SineWindowShortSplitAvx2[256];
extern const int32_t KbdWindowShortSplitAvx2[256];
constexpr int kShortWindowOneOn = 128;

// The split windows of a window_shape (1 KBD, any other value sine), for the
// AVX2 and AVX-512 window routines alike.
inline const int32_t* LongWindowSplit(int shape) {
    return shape == 1 ? KbdWindowLongSplitAvx2 : SineWindowLongSplitAvx2;
}
inline const int32_t* ShortWindowSplit(int shape) {
    return shape == 1 ? KbdWindowShortSplitAvx2 : SineWindowShortSplitAvx2;
}

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_SYNTHESIS_AVX2_H

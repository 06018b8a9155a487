// AVX-512 versions of the synthesis stages, chosen at run time at
// SIMD_AVX512 (simd/simd_level.h).
//
// Like the AVX2 twins (synthesis_avx2.h) each performs exactly the integer
// operations of its scalar reference, sixteen lanes at a time, so the output
// is identical for every input; tests/synthesis/synthesis_avx512_test.cpp
// demands it on random inputs. They read the tables of the AVX2 twins: a
// 512-bit vector of table values is the AVX2 vectors of two steps.
#ifndef FIXAAC_SYNTHESIS_SYNTHESIS_AVX512_H
#define FIXAAC_SYNTHESIS_SYNTHESIS_AVX512_H

#include <cstdint>

#include "simd/simd_level.h"

namespace fixaac {

// Same contracts as Fft, Dct4, Dct4PreTwiddle and Dct4PostTwiddle; the
// window routines run inside the transforms (Dct4LongWindowAvx512,
// Dct4EightShortWindowAvx512). Only to be called when CpuHasAvx512() is true. Strides
// other than 1 and 2 take the scalar routine.
void FftAvx512(int sizeIndex, int32_t* buffer);
// The FFT twin from src into dst, for the DCT-IV twin.
void FftOutOfPlaceAvx512(int sizeIndex, const int32_t* src, int32_t* dst);
// The 512-point twin's bit reversal, radix-8 first pass and span-8 pass
// from src, held as separate real (src[0..511]) and imaginary (src[512..])
// parts, into dst, held so too, each vector 64c + 16l of either part leg l
// of the span-8 blocks 2c (lower half) and 2c + 1; the long DCT-IV runs the
// later passes on separate parts.
void FftLongFirstPassesAvx512(const int32_t* src, int32_t* dst);
void Dct4Avx512(int sizeIndex, int32_t* block, int guardBits);
// The eight 128-point DCT-IVs of an EIGHT_SHORT_SEQUENCE on x[0..1023], all
// with the channel's guard bits: Dct4(0, x + 128 w, guardBits) for w = 0..7.
void Dct4EightShortAvx512(int32_t* x, int guardBits);
// The long DCT-IV with the window routine of a long window_sequence on its
// output: Dct4(1, x, guardBits), then OverlapOnlyLong (sequence
// ONLY_LONG_SEQUENCE), OverlapLongStart (LONG_START_SEQUENCE) or
// OverlapLongStop (any other value) on x with the other arguments. The
// time values are windowed as the post-twiddle makes them and not stored:
// x is left holding intermediate values of the transform.
void Dct4LongWindowAvx512(int32_t* x, int guardBits, int sequence, int32_t* overlap, int16_t* out, int stride,
                          int shape, int prevShape);
// The eight short DCT-IVs with the eight-short window routine on their
// output: Dct4EightShortAvx512(x, guardBits), then OverlapEightShort on x
// with the other arguments. Each block's time values are windowed in
// registers as its transform makes them and not stored: x is the
// transform's work space, its contents afterwards unspecified. tailStale:
// overlap's words kOverlapTail..1023 stand for zeros (windowing.h). Returns
// whether they are stale afterwards (the new overlap's zeros not written,
// on the routine's plain path: strides 1 and 2 without input shift).
bool Dct4EightShortWindowAvx512(int32_t* x, int guardBits, int32_t* overlap, bool tailStale, int16_t* out,
                                int stride, int shape, int prevShape);
// ClearOverlapTail by vector stores.
void ClearOverlapTailAvx512(int32_t* overlap);
void Dct4PreTwiddleAvx512(int sizeIndex, int32_t* buffer, int es);
void Dct4PostTwiddleAvx512(int sizeIndex, int32_t* buffer, int es);

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_SYNTHESIS_AVX512_H

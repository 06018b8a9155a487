// AVX-512 versions of the DCT-IV twiddles and the DCT-IV: the arithmetic of
// dct4_avx2.cpp on sixteen lanes, eight complex values from each end at a
// time, each table vector the AVX2 table vectors of two steps. A short
// block (128 words) fits in eight registers and is transformed there whole,
// pre-twiddle, FFT and post-twiddle, without storing anything in between,
// the FFT on separate real and imaginary vectors (Dct4Short16).
#include "synthesis/synthesis_avx512.h"

#include "state/decoder_state.h"
#include "synthesis/dct4.h"
#include "synthesis/synthesis_avx2.h"
#include "synthesis/windowing.h"

namespace fixaac {
namespace {

// The portable window routine of a long window_sequence, where
// Dct4LongWindowAvx512 does not window in its own loop.
void LongWindow(int sequence, const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                int prevShape) {
    if (sequence == ONLY_LONG_SEQUENCE) {
        OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
    } else if (sequence == LONG_START_SEQUENCE) {
        OverlapLongStart(x, overlap, out, stride, shape, prevShape);
    } else {
        OverlapLongStop(x, overlap, out, stride, shape, prevShape);
    }
}

}  // namespace
}  // namespace fixaac

#if FIXAAC_HAVE_AVX512_CODE

#include <cstring>

#include "simd/avx512_target.h"
FIXAAC_AVX512_BEGIN

#include "simd/avx512_ops.h"
#include "synthesis/synthesis_avx512_kernels.h"

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kShort = 128;

// Dct4PreTwiddle: eight groups i at a time (two AVX2 table steps of 32
// words), the front values (x0, x1) read forward from 2i, the back values
// (y0, y1) backward from n - 1 - 2i.
void PreTwiddle16(int n, int32_t* buf, int es, const int32_t* w) {
    const __m128i count = _mm_cvtsi32_si128(es);
    for (int i = 0; i < n / 4; i += 8, w += 64) {
        int32_t* front = buf + 2 * i;
        int32_t* back = buf + n - 16 - 2 * i;
        __m512i f = _mm512_sra_epi32(Load(front), count);
        __m512i b = _mm512_sra_epi32(Load(back), count);
        PreTwiddlePair16(&f, &b, w);
        Store(front, f);
        Store(back, b);
    }
}

// Dct4PostTwiddle from src into dst (the same buffer or another), eight
// values i from the front and eight n/2 - 1 - i from the back at a time.
void PostTwiddle16(int n, const int32_t* src, int32_t* dst, int es, const int32_t* p) {
    for (int i = 0; i < n / 4; i += 8, p += 64) {
        __m512i a = Load(src + 2 * i);
        __m512i b = Load(src + n - 16 - 2 * i);
        PostTwiddlePair16(&a, &b, p, es);
        Store(dst + 2 * i, a);
        Store(dst + n - 16 - 2 * i, b);
    }
}

// Dct4PreTwiddle (N = 1024) from block into separate real (re[0..511]) and
// imaginary (re[512..]) parts of its 512 complex values, as
// PreTwiddleShortRow computes them: the rows R and 31 - R at once, from the
// same four loads (words 32R.. and 992 - 32R.., shifted right by es; with
// es = 0, enough guard bits, the loads go straight to the permutes).
template <bool kShift>
void PreTwiddleSplitRows(const int32_t* block, int32_t* re, int es) {
    const __m128i count = _mm_cvtsi32_si128(es);
    const auto load = [count](const int32_t* p) { return kShift ? _mm512_sra_epi32(Load(p), count) : Load(p); };
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i oddBackwards = _mm512_setr_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    for (int r = 0; r < 16; ++r) {
        const __m512i f0 = load(block + 32 * r);
        const __m512i f1 = load(block + 32 * r + 16);
        const __m512i b0 = load(block + 992 - 32 * r);
        const __m512i b1 = load(block + 992 - 32 * r + 16);
        for (int h = 0; h < 2; ++h) {
            const int row = h == 0 ? r : 31 - r;
            const __m512i xe = h == 0 ? _mm512_permutex2var_epi32(f0, even, f1)
                                      : _mm512_permutex2var_epi32(b0, even, b1);
            const __m512i xo = h == 0 ? _mm512_permutex2var_epi32(b0, oddBackwards, b1)
                                      : _mm512_permutex2var_epi32(f0, oddBackwards, f1);
            const int32_t* w = PreTwiddleLongAvx512 + 48 * row;
            const __m512i z = MulHigh16(Load(w + 32), Add(xe, xo));
            Store(re + 16 * row, Add(MulHigh16(Load(w), xe), z));
            Store(re + 512 + 16 * row, Sub(MulHigh16(Load(w + 16), xo), z));
        }
    }
}

void PreTwiddleSplit(const int32_t* block, int32_t* re, int es) {
    if (es == 0) {
        PreTwiddleSplitRows<false>(block, re, 0);
    } else {
        PreTwiddleSplitRows<true>(block, re, es);
    }
}

// The span-32 pass of the 512-point FFT from the span-8 pass's output (src,
// vector 64c + 16l of either part holding leg l of blocks 2c and 2c + 1) to
// separate parts in natural order (re[0..511], re[512..]): sixteen
// butterflies j..j + 15 of one group at a time, leg l of block b = 4q + l
// made of the halves b % 2 of the span-8 legs 2jb and 2jb + 1.
void SplitPass32(const int32_t* src, int32_t* re) {
    int32_t* im = re + 512;
    for (int q = 0; q < 4; ++q) {
        for (int jb = 0; jb < 2; ++jb) {
            const int k0 = 128 * q + 16 * jb;
            Split16 legs[4], y[4];
            for (int l = 0; l < 4; ++l) {
                const int32_t* a = src + 64 * (2 * q + l / 2) + 32 * jb;
                if (l % 2 == 0) {
                    legs[l] = {_mm512_shuffle_i64x2(Load(a), Load(a + 16), 0x44),
                               _mm512_shuffle_i64x2(Load(a + 512), Load(a + 528), 0x44)};
                } else {
                    legs[l] = {_mm512_shuffle_i64x2(Load(a), Load(a + 16), 0xEE),
                               _mm512_shuffle_i64x2(Load(a + 512), Load(a + 528), 0xEE)};
                }
            }
            ButterflySplitOdd16(legs, LongPassesAvx512 + 288 + 288 * jb, y);
            for (int l = 0; l < 4; ++l) {
                Store(re + k0 + 32 * l, y[l].Re);
                Store(im + k0 + 32 * l, y[l].Im);
            }
        }
    }
}

// The span-128 pass (the last) on separate parts, in place.
void SplitPass128(int32_t* buf) {
    for (int jb = 0; jb < 8; ++jb) {
        const int k0 = 16 * jb;
        Split16 legs[4], y[4];
        for (int l = 0; l < 4; ++l) legs[l] = {Held(Load(buf + k0 + 128 * l)), Held(Load(buf + 512 + k0 + 128 * l))};
        ButterflySplitOdd16(legs, LongPassesAvx512 + 864 + 288 * jb, y);
        for (int l = 0; l < 4; ++l) {
            Store(buf + k0 + 128 * l, y[l].Re);
            Store(buf + 512 + k0 + 128 * l, y[l].Im);
        }
    }
}

// Step k of Dct4PostTwiddle (N = 1024) on the FFT output held as separate
// parts (re[0..511], re[512..1023]): the front values i = 16k..16k + 15
// give p1, r1 and the back values 496 - 16k..511 - 16k, loaded as they lie
// (lane L holds value 511 - i for i = 16k + 15 - L), give p2, r2, each lane
// computed with its own pair of LongPostTwiddleAvx512.
[[gnu::always_inline]] inline void PostTwiddleSplitStep(const int32_t* re, int k, int es, __m512i* p1, __m512i* r1,
                                                        __m512i* p2, __m512i* r2) {
    const int32_t* im = re + 512;
    const int32_t* front = LongPostTwiddleAvx512 + 48 * k;
    const __m512i ar2 = Load(re + 496 - 16 * k);
    const __m512i ai2 = Sub(_mm512_setzero_si512(), Load(im + 496 - 16 * k));
    PostTwiddleSplit16(Load(re + 16 * k), Load(im + 16 * k), front, es, p1, r1);
    PostTwiddleSplit16(ar2, ai2, front + 768, es, p2, r2);
}

// The output words 992 - 32k + 16h + v of step k are lane v of
// vpermt2d(r1, BackPick(h), r2): word u = 16h + v, u even, lane u / 2 of
// r2; u odd, lane (31 - u) / 2 of r1. The same picks of p1, p2 give the
// words 32k + 31 - u.
inline __m512i BackPick(int h) {
    return h == 0 ? _mm512_setr_epi32(16, 15, 17, 14, 18, 13, 19, 12, 20, 11, 21, 10, 22, 9, 23, 8)
                  : _mm512_setr_epi32(24, 7, 25, 6, 26, 5, 27, 4, 28, 3, 29, 2, 30, 1, 31, 0);
}

// Dct4PostTwiddle (N = 1024) of the FFT output held as separate parts into
// block, step by step; two vpermt2d per 32 output words interleave the
// words of both ends.
void PostTwiddleSplit(const int32_t* re, int32_t* block, int es) {
    // Words 32k + 2t: lane t of p1; 32k + 2t + 1: lane 15 - t of p2.
    const __m512i frontPick[2] = {
        _mm512_setr_epi32(0, 31, 1, 30, 2, 29, 3, 28, 4, 27, 5, 26, 6, 25, 7, 24),
        _mm512_setr_epi32(8, 23, 9, 22, 10, 21, 11, 20, 12, 19, 13, 18, 14, 17, 15, 16)};
    const __m512i backPick[2] = {BackPick(0), BackPick(1)};
    for (int k = 0; k < 16; ++k) {
        __m512i p1, r1, p2, r2;
        PostTwiddleSplitStep(re, k, es, &p1, &r1, &p2, &r2);
        for (int h = 0; h < 2; ++h) {
            Store(block + 32 * k + 16 * h, _mm512_permutex2var_epi32(p1, frontPick[h], p2));
            Store(block + 992 - 32 * k + 16 * h, _mm512_permutex2var_epi32(r1, backPick[h], r2));
        }
    }
}

// Reverse(MulHigh16(w, x)) with one vpermt2d: the merge of the even and odd
// lanes' products and the reversal picked together (lane L: the high word of
// product 15 - L).
inline __m512i MulHighReversed16(__m512i w, __m512i x) {
    const __m512i even = _mm512_mul_epi32(w, x);
    const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(w, 32), _mm512_srli_epi64(x, 32));
    const __m512i pick = _mm512_setr_epi32(31, 15, 29, 13, 27, 11, 25, 9, 23, 7, 21, 5, 19, 3, 17, 1);
    return _mm512_permutex2var_epi32(even, pick, odd);
}

// The window routines of the long sequences (windowing.cpp) on the sixteen
// positions q = q0..q0 + 15 (q0 a multiple of 16 below 512) and their
// mirrors 1023 - q, which share a_q = x[512 + q] (the rising half) and d_q =
// x[511 - q] (the falling half), given in lane q - q0 of a and d: the PCM
// of both groups from their old overlap words, then their new overlap
// words. rise and fall are the split windows (the short ones where the
// sequence has a short half).
template <int Sequence>
[[gnu::always_inline]] inline void WindowMirrored16(int q0, __m512i a, __m512i d, const int32_t* rise,
                                                    const int32_t* fall, int32_t* overlap, int16_t* out,
                                                    int stride) {
    const __m512i zero = _mm512_setzero_si512();
    const int mirror = kLong - 16 - q0;
    __m512i pcmFront, pcmBack, nextFront, nextBack;
    if (Sequence == LONG_STOP_SEQUENCE && q0 < 448) {
        // Positions below 448 take the overlap alone, their mirrors x >> 1.
        pcmFront = zero;
        pcmBack = Reverse(Half(a));
    } else {
        // The long rising half, or from 448 the short one of x[896..1023].
        const int h = Sequence == LONG_STOP_SEQUENCE ? kShort / 2 : kLong / 2;
        const int32_t* w = Sequence == LONG_STOP_SEQUENCE ? rise + q0 - 448 : rise + q0;
        pcmFront = Sub(zero, MulHigh16(Load(w), a));
        pcmBack = MulHighReversed16(Load(w + h), a);
    }
    if (Sequence == LONG_START_SEQUENCE && q0 < 448) {
        // Flat (x >> 1) below 448, zeros from 576.
        nextFront = Half(d);
        nextBack = zero;
    } else {
        const int h = Sequence == LONG_START_SEQUENCE ? kShort / 2 : kLong / 2;
        const int32_t* w = Sequence == LONG_START_SEQUENCE ? fall + q0 - 448 : fall + q0;
        nextFront = MulHigh16(Load(w + h), d);
        nextBack = MulHighReversed16(Load(w), d);
    }
    StorePcm16(out, q0, stride, Sum16(Load(overlap + q0), pcmFront));
    StorePcm16(out, mirror, stride, Sum16(Load(overlap + mirror), pcmBack));
    Store(overlap + q0, nextFront);
    Store(overlap + mirror, nextBack);
}

// PostTwiddleSplit with the window routine of a long sequence on its
// output, which is never stored: step k makes the time values x[32k..32k +
// 31] (d_q for q = 480 - 32k..511 - 32k) and x[992 - 32k..1023 - 32k] (a_q
// for the same q), so it windows the positions 480 - 32k..511 - 32k and
// their mirrors 512 + 32k..543 + 32k, whose overlap words no other step
// reads or writes. One vpermt2d per vector gives a_q or d_q in lane order
// of q: the back words as PostTwiddleSplit stores them, the front ones
// reversed by the same picks (BackPick). With kOneWindow the rising and
// the falling half are those of one window (fallOrRise is not read): its two
// vectors at q0 and their odd words, loaded and shifted once, serve both.
template <int Sequence, bool kOneWindow = false>
void PostTwiddleWindowSplit(const int32_t* re, int es, const int32_t* rise, const int32_t* fallOrRise,
                            int32_t* overlap, int16_t* out, int stride) {
    const int32_t* fall = kOneWindow ? rise : fallOrRise;
    const __m512i pick[2] = {BackPick(0), BackPick(1)};
    for (int k = 0; k < 16; ++k) {
        __m512i p1, r1, p2, r2;
        PostTwiddleSplitStep(re, k, es, &p1, &r1, &p2, &r2);
        for (int h = 0; h < 2; ++h) {
            const __m512i a = _mm512_permutex2var_epi32(r1, pick[h], r2);
            const __m512i d = _mm512_permutex2var_epi32(p1, pick[h], p2);
            WindowMirrored16<Sequence>(480 - 32 * k + 16 * h, a, d, rise, fall, overlap, out, stride);
        }
    }
}

// The whole 128-point DCT-IV of one short block in registers
// (Dct4Short16Split), its output stored: one vpermt2d per output vector
// interleaves the words of both ends. The block is read once and written
// once.
inline void Dct4Short16(int32_t* block, int es) {
    __m512i even[4], odd[4];
    Dct4Short16Split(block, es, even, odd);
    for (int q = 0; q < 2; ++q) {
        // E[q] with O[3 - q], then E[3 - q] with O[q].
        for (int m = 0; m < 2; ++m) {
            const __m512i pick = ShortOutputPick(m);
            Store(block + 16 * (2 * q + m), _mm512_permutex2var_epi32(even[q], pick, odd[3 - q]));
            Store(block + 16 * (6 - 2 * q + m), _mm512_permutex2var_epi32(even[3 - q], pick, odd[q]));
        }
    }
}

}  // namespace

// The long block through the split pre-twiddle that Dct4Avx512 runs, its
// output interleaved again.
void Dct4PreTwiddleAvx512(int sizeIndex, int32_t* block, int es) {
    if (sizeIndex == 1) {
        alignas(64) int32_t split[1024];
        PreTwiddleSplit(block, split, es);
        const __m512i lo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const __m512i hi = _mm512_add_epi32(lo, _mm512_set1_epi32(8));
        for (int k = 0; k < 512; k += 16) {
            const __m512i re = Load(split + k), im = Load(split + 512 + k);
            Store(block + 2 * k, _mm512_permutex2var_epi32(re, lo, im));
            Store(block + 2 * k + 16, _mm512_permutex2var_epi32(re, hi, im));
        }
    } else if (sizeIndex == 0) {
        PreTwiddle16(kShort, block, es, PreTwiddleAvx512);
    }
}

// The long block through the split post-twiddle that Dct4Avx512 runs, its
// input first separated into real and imaginary parts.
void Dct4PostTwiddleAvx512(int sizeIndex, int32_t* block, int es) {
    if (sizeIndex == 1) {
        alignas(64) int32_t split[1024];
        for (int k = 0; k < 512; k += 16) {
            __m512i re, im;
            LoadComplex16(block + 2 * k, &re, &im);
            Store(split + k, re);
            Store(split + 512 + k, im);
        }
        PostTwiddleSplit(split, block, es);
    } else if (sizeIndex == 0) {
        PostTwiddle16(kShort, block, block, es, PostTwiddleAvx512);
    }
}

void Dct4Avx512(int sizeIndex, int32_t* block, int guardBits) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    const int es = InputShift(guardBits);
    if (sizeIndex == 0) {
        Dct4Short16(block, es);
        return;
    }
    alignas(64) int32_t scratch[1024];
    PreTwiddleSplit(block, scratch, es);
    FftLongFirstPassesAvx512(scratch, block);
    SplitPass32(block, scratch);
    SplitPass128(scratch);
    PostTwiddleSplit(scratch, block, es);
}

void Dct4EightShortAvx512(int32_t* x, int guardBits) {
    const int es = InputShift(guardBits);
    for (int w = 0; w < 8; ++w) Dct4Short16(x + kShort * w, es);
}

void Dct4LongWindowAvx512(int32_t* x, int guardBits, int sequence, int32_t* overlap, int16_t* out, int stride,
                          int shape, int prevShape) {
    if (stride != 1 && stride != 2) {
        Dct4Avx512(1, x, guardBits);
        LongWindow(sequence, x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int es = InputShift(guardBits);
    alignas(64) int32_t scratch[1024];
    PreTwiddleSplit(x, scratch, es);
    FftLongFirstPassesAvx512(scratch, x);
    SplitPass32(x, scratch);
    SplitPass128(scratch);
    if (sequence == ONLY_LONG_SEQUENCE && LongWindowSplit(shape) == LongWindowSplit(prevShape)) {
        // Most long frames: one window for both halves.
        PostTwiddleWindowSplit<ONLY_LONG_SEQUENCE, true>(scratch, es, LongWindowSplit(shape), nullptr, overlap,
                                                         out, stride);
    } else if (sequence == ONLY_LONG_SEQUENCE) {
        PostTwiddleWindowSplit<ONLY_LONG_SEQUENCE>(scratch, es, LongWindowSplit(prevShape),
                                                   LongWindowSplit(shape), overlap, out, stride);
    } else if (sequence == LONG_START_SEQUENCE) {
        PostTwiddleWindowSplit<LONG_START_SEQUENCE>(scratch, es, LongWindowSplit(prevShape),
                                                    ShortWindowSplit(shape), overlap, out, stride);
    } else {
        PostTwiddleWindowSplit<LONG_STOP_SEQUENCE>(scratch, es, ShortWindowSplit(prevShape),
                                                   LongWindowSplit(shape), overlap, out, stride);
    }
}

}  // namespace fixaac

FIXAAC_AVX512_END

#else  // !FIXAAC_HAVE_AVX512_CODE

namespace fixaac {

// Never called (the level is at most SIMD_AVX2); they exist so that the
// tests link.
void Dct4Avx512(int sizeIndex, int32_t* block, int guardBits) { Dct4(sizeIndex, block, guardBits); }
void Dct4PreTwiddleAvx512(int sizeIndex, int32_t* block, int es) { Dct4PreTwiddle(sizeIndex, block, es); }
void Dct4PostTwiddleAvx512(int sizeIndex, int32_t* block, int es) { Dct4PostTwiddle(sizeIndex, block, es); }
void Dct4EightShortAvx512(int32_t* x, int guardBits) {
    for (int w = 0; w < 8; ++w) Dct4(0, x + 128 * w, guardBits);
}
void Dct4LongWindowAvx512(int32_t* x, int guardBits, int sequence, int32_t* overlap, int16_t* out, int stride,
                          int shape, int prevShape) {
    Dct4(1, x, guardBits);
    LongWindow(sequence, x, overlap, out, stride, shape, prevShape);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

// AVX-512 versions of the DCT-IV twiddles and the DCT-IV: the arithmetic of
// dct4_avx2.cpp on sixteen lanes, eight complex values from each end at a
// time, each table vector the AVX2 table vectors of two steps. A short
// block (128 words) fits in eight registers and is transformed there whole,
// pre-twiddle, FFT and post-twiddle, without storing anything in between,
// the FFT on separate real and imaginary vectors (Dct4Short16).
#include "synthesis/synthesis_avx512.h"

#include "synthesis/dct4.h"
#include "synthesis/synthesis_avx2.h"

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
// same four loads (words 32R.. and 992 - 32R.., shifted right by es).
void PreTwiddleSplit(const int32_t* block, int32_t* re, int es) {
    const __m128i count = _mm_cvtsi32_si128(es);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i oddBackwards = _mm512_setr_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    for (int r = 0; r < 16; ++r) {
        const __m512i f0 = _mm512_sra_epi32(Load(block + 32 * r), count);
        const __m512i f1 = _mm512_sra_epi32(Load(block + 32 * r + 16), count);
        const __m512i b0 = _mm512_sra_epi32(Load(block + 992 - 32 * r), count);
        const __m512i b1 = _mm512_sra_epi32(Load(block + 992 - 32 * r + 16), count);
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

// Dct4PostTwiddle (N = 1024) of the FFT output held as separate parts
// (re[0..511], re[512..1023]) into block: per step the front values
// i = 16k..16k + 15 and the back values 496 - 16k..511 - 16k, loaded as
// they lie (lane L holds value 511 - i for i = 16k + 15 - L), each lane
// computed with its own pair; two vpermt2d per 32 output words interleave
// the words of both ends.
void PostTwiddleSplit(const int32_t* re, int32_t* block, int es) {
    const int32_t* im = re + 512;
    const int32_t* front = LongSplitAvx512 + 1440;
    const int32_t* back = front + 768;
    // Words 32k + 2t: lane t of the front's p; 32k + 2t + 1: lane 15 - t of
    // the back's p.
    const __m512i frontPick[2] = {
        _mm512_setr_epi32(0, 31, 1, 30, 2, 29, 3, 28, 4, 27, 5, 26, 6, 25, 7, 24),
        _mm512_setr_epi32(8, 23, 9, 22, 10, 21, 11, 20, 12, 19, 13, 18, 14, 17, 15, 16)};
    // Words 992 - 32k + u: u even, lane u / 2 of the back's r; u odd, lane
    // (31 - u) / 2 of the front's r.
    const __m512i backPick[2] = {
        _mm512_setr_epi32(16, 15, 17, 14, 18, 13, 19, 12, 20, 11, 21, 10, 22, 9, 23, 8),
        _mm512_setr_epi32(24, 7, 25, 6, 26, 5, 27, 4, 28, 3, 29, 2, 30, 1, 31, 0)};
    for (int k = 0; k < 16; ++k, front += 48, back += 48) {
        const __m512i ar1 = Load(re + 16 * k), ai1 = Load(im + 16 * k);
        const __m512i ar2 = Load(re + 496 - 16 * k);
        const __m512i ai2 = Sub(_mm512_setzero_si512(), Load(im + 496 - 16 * k));
        __m512i p1, r1, p2, r2;
        PostTwiddleSplit16(ar1, ai1, front, es, &p1, &r1);
        PostTwiddleSplit16(ar2, ai2, back, es, &p2, &r2);
        for (int h = 0; h < 2; ++h) {
            Store(block + 32 * k + 16 * h, _mm512_permutex2var_epi32(p1, frontPick[h], p2));
            Store(block + 992 - 32 * k + 16 * h, _mm512_permutex2var_epi32(r1, backPick[h], r2));
        }
    }
}

// The whole 128-point DCT-IV of one short block in registers, its FFT on
// separate real and imaginary vectors of sixteen values (no interleaving
// between the pre-twiddle and the post-twiddle's output):
// - the pre-twiddle yields the rows of the first pass (values 16 rev2(r) + m
//   in lane m), whose butterflies give slot s of group q = rev4(m) (complex
//   value 4q + s) in lane m of S[s];
// - span 4: leg l of butterfly (b, j), complex value 16b + j + 4l, is
//   quarter rev2(l), lane rev2(b) of S[j]; regrouped by quarters, L[l] has
//   it at lane 4j + rev2(b), and the butterflies' outputs Y[l] keep it;
// - span 16: leg b of butterfly j + 4l is word rev2(b) of quarter j of
//   Y[l]; transposed within the quarters, M[b] has it at lane 4j + l, and the
//   outputs Z[v] hold FFT output value j + 4l + 16v at lane 4j + l;
// - the post-twiddle runs lane by lane (values m >= 32, Z[2] and Z[3], are
//   the back halves: imaginary part negated, results swapped), and one
//   vpermt2d per output vector interleaves the words of both ends.
// The block is read once and written once.
inline void Dct4Short16(int32_t* block, int es) {
    const __m128i count = _mm_cvtsi32_si128(es);
    __m512i v[8];
    for (int k = 0; k < 8; ++k) v[k] = _mm512_sra_epi32(Load(block + 16 * k), count);
    __m512i cr[4], ci[4];
    PreTwiddleShortRow(v, 0, &cr[0], &ci[0]);
    PreTwiddleShortRow(v, 2, &cr[1], &ci[1]);
    PreTwiddleShortRow(v, 1, &cr[2], &ci[2]);
    PreTwiddleShortRow(v, 3, &cr[3], &ci[3]);

    // First pass (FftFirstPassRadix4): slots 0..3 of the sixteen groups.
    __m512i sr[4], si[4];
    {
        __m512i rows[8];
        FirstPassRadix4Slots(cr, ci, rows);
        for (int slot = 0; slot < 4; ++slot) {
            sr[slot] = rows[2 * slot];
            si[slot] = rows[2 * slot + 1];
        }
    }

    // Span 4: L[l] = quarters rev2(l) of S[0..3].
    const int32_t* table = ShortSplitAvx512;
    Split16 legs[4], y[4];
    {
        __m512i qr[4], qi[4];
        TransposeQuarters(sr, qr);
        TransposeQuarters(si, qi);
        static constexpr int kRev2[4] = {0, 2, 1, 3};
        for (int l = 0; l < 4; ++l) legs[l] = {qr[kRev2[l]], qi[kRev2[l]]};
    }
    ButterflySplit16(legs, table, y);

    // Span 16: M[b] = word rev2(b) of every quarter of Y[0..3].
    {
        const __m512i yr[4] = {y[0].Re, y[1].Re, y[2].Re, y[3].Re};
        const __m512i yi[4] = {y[0].Im, y[1].Im, y[2].Im, y[3].Im};
        __m512i wr[4], wi[4];
        TransposeWords(yr, wr);
        TransposeWords(yi, wi);
        static constexpr int kRev2[4] = {0, 2, 1, 3};
        for (int b = 0; b < 4; ++b) legs[b] = {wr[kRev2[b]], wi[kRev2[b]]};
    }
    ButterflySplit16(legs, table + 144, y);

    // Post-twiddle: E[v] the words 2m, O[v] the words 127 - 2m of the values
    // m of Z[v] = y[v]. Output words 16k + 2t: value 8k + t, lane
    // 4 (t % 4) + 2 (k % 2) + t / 4 of E[k / 2]; words 16k + 2t + 1: value
    // 63 - 8k - t, whose j + 4l is 15 - 8 (k % 2) - t, of O[3 - k / 2]. The
    // vectors v and 3 - v give the outputs k = 2v, 2v + 1, 6 - 2v, 7 - 2v.
    const int32_t* post = table + 288;
    const __m512i pick[2] = {
        _mm512_setr_epi32(0, 16 + 15, 4, 16 + 11, 8, 16 + 7, 12, 16 + 3, 1, 16 + 14, 5, 16 + 10, 9, 16 + 6, 13,
                          16 + 2),
        _mm512_setr_epi32(2, 16 + 13, 6, 16 + 9, 10, 16 + 5, 14, 16 + 1, 3, 16 + 12, 7, 16 + 8, 11, 16 + 4, 15,
                          16 + 0)};
    for (int q = 0; q < 2; ++q) {
        __m512i even[2], odd[2];
        for (int h = 0; h < 2; ++h) {
            const int vq = h == 0 ? q : 3 - q;
            const int32_t* t = post + 48 * vq;
            const __m512i ar = y[vq].Re;
            const __m512i ai = vq < 2 ? y[vq].Im : Sub(_mm512_setzero_si512(), y[vq].Im);
            __m512i p, r;
            PostTwiddleSplit16(ar, ai, t, es, &p, &r);
            even[h] = vq < 2 ? p : r;
            odd[h] = vq < 2 ? r : p;
        }
        // E[q] with O[3 - q], then E[3 - q] with O[q].
        for (int m = 0; m < 2; ++m) {
            Store(block + 16 * (2 * q + m), _mm512_permutex2var_epi32(even[0], pick[m], odd[1]));
            Store(block + 16 * (6 - 2 * q + m), _mm512_permutex2var_epi32(even[1], pick[m], odd[0]));
        }
    }
}

// Dct4's input shift for a guard-bit count (0 on the plain path, at most 5).
inline int InputShift(int guardBits) {
    if (guardBits >= 4) return 0;
    return guardBits < -1 ? 5 : 4 - guardBits;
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

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

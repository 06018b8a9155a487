// The AVX-512 synthesis of an EIGHT_SHORT_SEQUENCE: the eight 128-point
// DCT-IVs with the eight-short window routine on their output, which is
// windowed and overlap-added in registers as each block's transform makes it
// and never stored. Channels that need the transform's input shift (few)
// take the transforms and then the window routine.
#include "synthesis/synthesis_avx512.h"

#include "synthesis/dct4.h"
#include "synthesis/synthesis_avx2.h"
#include "synthesis/windowing.h"

#if FIXAAC_HAVE_AVX512_CODE

#include "simd/avx512_target.h"
FIXAAC_AVX512_BEGIN

#include "simd/avx512_ops.h"
#include "synthesis/synthesis_avx512_kernels.h"

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kShort = 128;

// The 64-bit products of a short window's factors at w and v: even lanes
// of v in even, odd ones in odd (the table's copy one word on), the high
// words in the odd words of both. Sums and differences of products may be
// taken on them before the one merge (MergeHigh) or merge and reversal
// (MergeHighReversed): the high words of 32-bit lane sums are the sums of
// the high words.
struct Products {
    __m512i Even, Odd;
};
[[gnu::always_inline]] inline Products WindowProducts(const int32_t* w, __m512i v) {
    return {_mm512_mul_epi32(Load(w), v), _mm512_mul_epi32(Load(w + kShortWindowOneOn), OddWords(v))};
}
[[gnu::always_inline]] inline Products Add(Products a, Products b) {
    return {Add(a.Even, b.Even), Add(a.Odd, b.Odd)};
}
[[gnu::always_inline]] inline Products Sub(Products a, Products b) {
    return {Sub(a.Even, b.Even), Sub(a.Odd, b.Odd)};
}
[[gnu::always_inline]] inline __m512i MergeHigh(Products p) { return MergeHigh(p.Even, p.Odd); }
// Reverse(MergeHigh(p)) with one vpermt2d: lane L the high word of product
// 15 - L.
[[gnu::always_inline]] inline __m512i MergeHighReversed(Products p) {
    const __m512i pick = _mm512_setr_epi32(31, 15, 29, 13, 27, 11, 25, 9, 23, 7, 21, 5, 19, 3, 17, 1);
    return _mm512_permutex2var_epi32(p.Even, pick, p.Odd);
}

// The old overlap words n..n + 15, those from kOverlapTail on loaded under
// tailMask.
[[gnu::always_inline]] inline __m512i OldOverlap(const int32_t* overlap, int n, __mmask16 tailMask) {
    if (n < kOverlapTail) return Load(overlap + n);
    return _mm512_maskz_loadu_epi32(tailMask, overlap + n);
}

// Window m (0..8) of OverlapEightShort: the positions 448 + 128 m + k,
// k = 0..127, from the rising half of block m (a[g] = x[64 + k] of that
// block for k = 16 g..16 g + 15, m < 8) and the falling half of block m - 1
// (d[g] = its x[63 - k], m >= 1), sixteen positions k0 = 16 g.. from the
// front and their mirrors 127 - k from the back at a time. Below 1024 a
// position goes to the PCM with its old overlap word, from 1024 on into the
// new overlap at n - 1024: the fronts of windows 0..4 and the backs of
// windows 0..3 lie below. Each side's two products are summed before its
// one merge; the back's merge also puts them in position order. The old
// overlap words from kOverlapTail on are loaded under tailMask (0 when they
// stand for zeros).
[[gnu::always_inline]] inline void EightShortWindow16(int m, const __m512i* a, const __m512i* d,
                                                      const int32_t* rise, const int32_t* fall, int32_t* overlap,
                                                      __mmask16 tailMask, int16_t* out, int stride) {
    const __m512i zero = _mm512_setzero_si512();
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
        const int k0 = 16 * g;
        __m512i front, back;
        // The rising half's s_j (rise + k0) and c_j (rise + 64 + k0), the
        // falling half's c_j and s_j.
        if (m == 0) {
            front = Sub(zero, MergeHigh(WindowProducts(rise + k0, a[g])));
            back = MergeHighReversed(WindowProducts(rise + kShort / 2 + k0, a[g]));
        } else if (m == 8) {
            front = MergeHigh(WindowProducts(fall + kShort / 2 + k0, d[g]));
            back = MergeHighReversed(WindowProducts(fall + k0, d[g]));
        } else {
            front = MergeHigh(Sub(WindowProducts(fall + kShort / 2 + k0, d[g]), WindowProducts(rise + k0, a[g])));
            back = MergeHighReversed(
                Add(WindowProducts(rise + kShort / 2 + k0, a[g]), WindowProducts(fall + k0, d[g])));
        }
        const int n = 448 + kShort * m + k0;
        const int nBack = 448 + kShort * m + kShort - 16 - k0;
        if (m <= 4) {
            StorePcm16(out, n, stride, Sum16(OldOverlap(overlap, n, tailMask), front));
        } else {
            Store(overlap + n - kLong, front);
        }
        if (m <= 3) {
            StorePcm16(out, nBack, stride, Sum16(OldOverlap(overlap, nBack, tailMask), back));
        } else {
            Store(overlap + nBack - kLong, back);
        }
    }
}

// The eight blocks of a channel that needs no input shift (es 0), windowed.
// The new overlap's words from kOverlapTail on are zeros that are not
// written: the caller is told the tail is stale.
void EightShortBlocks(int32_t* x, int32_t* overlap, bool tailStale, int16_t* out, int stride, int shape,
                      int prevShape) {
    const __mmask16 tailMask = tailStale ? 0 : 0xFFFF;
    const int32_t* firstRise = ShortWindowSplit(prevShape);
    const int32_t* win = ShortWindowSplit(shape);
    const __m512i zero = _mm512_setzero_si512();
    for (int n = 0; n < 448; n += 16) StorePcm16(out, n, stride, Sum16(Load(overlap + n), zero));
    // d of the block before, carried to the next window.
    __m512i fall[4] = {zero, zero, zero, zero};
    // Step m runs the first half of block m's transform and the second half
    // of block m - 1's with its window: two independent chains of dependent
    // steps in one loop body, which the core overlaps, with no second copy
    // of either half (the loop's body is what a block took before).
    Split16 half[4];
    for (int m = 0; m <= 8; ++m) {
        Split16 next[4];
        if (m < 8) Dct4ShortFront(x + kShort * m, 0, next);
        if (m > 0) {
            const int w = m - 1;
            // a[g] = output words 64 + 16 g.., d[g] the words 63 - 16 g.. in
            // reverse.
            __m512i rise[4], falling[4];
            Dct4ShortBackProducts(half, rise, falling);
            EightShortWindow16(w, rise, fall, w == 0 ? firstRise : win, win, overlap, tailMask, out, stride);
            for (int g = 0; g < 4; ++g) fall[g] = falling[g];
        }
        if (m < 8) {
            for (int k = 0; k < 4; ++k) half[k] = next[k];
        }
    }
    EightShortWindow16(8, fall, fall, win, win, overlap, tailMask, out, stride);
}

}  // namespace

void ClearOverlapTailAvx512(int32_t* overlap) {
    // Stored as vectors: GCC would make the loop a memset, whose rep stos
    // costs more to start than the 28 stores, and which the transform that
    // follows cannot overlap.
    const __m512i cleared = Held(_mm512_setzero_si512());
#pragma GCC unroll 28
    for (int n = kOverlapTail; n < kLong; n += 16) Store(overlap + n, cleared);
}

bool Dct4EightShortWindowAvx512(int32_t* x, int guardBits, int32_t* overlap, bool tailStale, int16_t* out,
                                int stride, int shape, int prevShape) {
    if (stride == 1 || stride == 2) {
        if (InputShift(guardBits) == 0) {
            EightShortBlocks(x, overlap, tailStale, out, stride, shape, prevShape);
            return true;
        }
    }
    if (tailStale) ClearOverlapTailAvx512(overlap);
    Dct4EightShortAvx512(x, guardBits);
    if (stride != 1 && stride != 2) {
        OverlapEightShort(x, overlap, out, stride, shape, prevShape);
    } else {
        // Channels whose values need the input shift and the saturating
        // output shift (few): the transforms, then the window.
        OverlapEightShortAvx2(x, overlap, out, stride, shape, prevShape);
    }
    return false;
}

}  // namespace fixaac

FIXAAC_AVX512_END

#else  // !FIXAAC_HAVE_AVX512_CODE

namespace fixaac {

// Never called (the level is at most SIMD_AVX2); they exist so that the
// tests link.
void ClearOverlapTailAvx512(int32_t* overlap) { ClearOverlapTail(overlap); }

bool Dct4EightShortWindowAvx512(int32_t* x, int guardBits, int32_t* overlap, bool tailStale, int16_t* out,
                                int stride, int shape, int prevShape) {
    if (tailStale) ClearOverlapTail(overlap);
    for (int w = 0; w < 8; ++w) Dct4(0, x + 128 * w, guardBits);
    OverlapEightShort(x, overlap, out, stride, shape, prevShape);
    return false;
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

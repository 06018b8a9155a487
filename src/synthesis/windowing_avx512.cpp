// AVX-512 versions of the window routines with overlap-add and 16-bit
// output: the arithmetic of windowing_avx2.cpp on sixteen lanes. Stride 1 packs with
// signed saturation (vpmovsdw), which is the clamp of ToPcm; stride 2 stores
// only the channel's own words with a mask, so nothing else of the frame is
// read or written.
#include "synthesis/synthesis_avx512.h"

#include "synthesis/synthesis_avx2.h"
#include "synthesis/windowing.h"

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

// Rising of windowing.cpp for k = k0..k0 + 15 of a block of n values u (k0 a
// multiple of 16, so the sixteen never straddle n/2).
inline __m512i Rising16(const int32_t* w, const int32_t* u, int n, int k0) {
    const int h = n / 2;
    if (k0 < h) return _mm512_sub_epi32(_mm512_setzero_si512(), MulHigh16(Load(w + k0), Load(u + h + k0)));
    const int j0 = n - 16 - k0;  // k = k0 + m pairs with j = j0 + 15 - m
    return Reverse(MulHigh16(Load(w + h + j0), Load(u + h + j0)));
}

// Falling of windowing.cpp for k = k0..k0 + 15.
inline __m512i Falling16(const int32_t* w, const int32_t* u, int n, int k0) {
    const int h = n / 2;
    if (k0 < h) return MulHigh16(Load(w + h + k0), Reverse(Load(u + h - 16 - k0)));
    const int j0 = n - 16 - k0;
    return MulHigh16(Reverse(Load(w + j0)), Load(u + h - 16 - j0));
}

// Rising of windowing.cpp for k = k0..k0 + 15 (front) and k = n - 16 - k0..
// n - 1 - k0 (back), k0 + 16 <= n/2: both take a_j = u[n/2 + j].
inline void RisingPair16(const int32_t* w, const int32_t* u, int n, int k0, __m512i* front, __m512i* back) {
    const int h = n / 2;
    const __m512i a = Load(u + h + k0);
    *front = _mm512_sub_epi32(_mm512_setzero_si512(), MulHigh16(Load(w + k0), a));
    *back = Reverse(MulHigh16(Load(w + h + k0), a));
}

// Falling for the same two groups of k: both take d_j = u[n/2 - 1 - j].
inline void FallingPair16(const int32_t* w, const int32_t* u, int n, int k0, __m512i* front, __m512i* back) {
    const int h = n / 2;
    const __m512i d = Reverse(Load(u + h - 16 - k0));
    *front = MulHigh16(Load(w + h + k0), d);
    *back = Reverse(MulHigh16(Load(w + k0), d));
}

}  // namespace

void OverlapOnlyLongAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = LongWindowSplit(prevShape);
    const int32_t* fall = LongWindowSplit(shape);
    for (int n = 0; n < kLong / 2; n += 16) {
        const int m = kLong - 16 - n;
        __m512i riseFront, riseBack, fallFront, fallBack;
        RisingPair16(rise, x, kLong, n, &riseFront, &riseBack);
        FallingPair16(fall, x, kLong, n, &fallFront, &fallBack);
        StorePcm16(out, n, stride, Sum16(Load(overlap + n), riseFront));
        StorePcm16(out, m, stride, Sum16(Load(overlap + m), riseBack));
        Store(overlap + n, fallFront);
        Store(overlap + m, fallBack);
    }
}

void OverlapLongStartAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                            int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapLongStart(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = LongWindowSplit(prevShape);
    const int32_t* fall = ShortWindowSplit(shape);
    for (int n = 0; n < kLong / 2; n += 16) {
        const int m = kLong - 16 - n;
        __m512i riseFront, riseBack;
        RisingPair16(rise, x, kLong, n, &riseFront, &riseBack);
        StorePcm16(out, n, stride, Sum16(Load(overlap + n), riseFront));
        StorePcm16(out, m, stride, Sum16(Load(overlap + m), riseBack));
    }
    for (int n = 0; n < kLong; n += 16) {
        __m512i next;
        if (n < 448) {
            next = _mm512_srai_epi32(Reverse(Load(x + 496 - n)), 1);  // x[511 - n] >> 1
        } else if (n < 576) {
            next = Falling16(fall, x, kShort, n - 448);
        } else {
            next = _mm512_setzero_si512();
        }
        Store(overlap + n, next);
    }
}

void OverlapLongStopAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapLongStop(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = ShortWindowSplit(prevShape);
    const int32_t* fall = LongWindowSplit(shape);
    for (int n = 0; n < kLong; n += 16) {
        __m512i z;
        if (n >= 576) {
            z = _mm512_srai_epi32(Reverse(Load(x + 1520 - n)), 1);  // x[1535 - n] >> 1
        } else if (n >= 448) {
            z = Rising16(rise, x + 896, kShort, n - 448);
        } else {
            z = _mm512_setzero_si512();
        }
        StorePcm16(out, n, stride, Sum16(Load(overlap + n), z));
    }
    for (int n = 0; n < kLong / 2; n += 16) {
        __m512i fallFront, fallBack;
        FallingPair16(fall, x, kLong, n, &fallFront, &fallBack);
        Store(overlap + n, fallFront);
        Store(overlap + kLong - 16 - n, fallBack);
    }
}

namespace {

// Window m of the eight-short sequence, sixteen positions from each end of
// its half at a time, with its kind fixed per instantiation as in the
// portable EightShortWindow: the rising half of window m (Rise, m < 8) plus
// the falling half of window m - 1 (Fall, m >= 1); each group goes to the
// PCM with its old overlap words (FrontPcm for k < 64, BackPcm for k >= 64)
// or, from 1024 on, into the new overlap at n - 1024.
template <bool Rise, bool Fall, bool FrontPcm, bool BackPcm, int Stride>
[[gnu::always_inline]] inline void EightShortWindow16(const int32_t* x, int m, const int32_t* rise,
                                                      const int32_t* win, int32_t* overlap, int16_t* out) {
    const __m512i zero = _mm512_setzero_si512();
#pragma GCC unroll 4
    for (int k0 = 0; k0 < kShort / 2; k0 += 16) {
        __m512i front = zero, back = zero;
        if (Rise) RisingPair16(rise, x + kShort * m, kShort, k0, &front, &back);
        if (Fall) {
            __m512i fallFront, fallBack;
            FallingPair16(win, x + kShort * (m - 1), kShort, k0, &fallFront, &fallBack);
            front = _mm512_add_epi32(front, fallFront);
            back = _mm512_add_epi32(back, fallBack);
        }
        const int n = 448 + kShort * m + k0;
        const int nBack = 448 + kShort * m + kShort - 16 - k0;
        if (FrontPcm) {
            StorePcm16(out, n, Stride, Sum16(Load(overlap + n), front));
        } else {
            Store(overlap + n - kLong, front);
        }
        if (BackPcm) {
            StorePcm16(out, nBack, Stride, Sum16(Load(overlap + nBack), back));
        } else {
            Store(overlap + nBack - kLong, back);
        }
    }
}

// Window by window as the AVX2 twin walks them. Position 448 + 128 m + k
// lies below 1024 for the whole front half of window 4 and at or above it
// for its back half, so no group of sixteen straddles the frame's end.
template <int Stride>
void EightShort16(const int32_t* x, int32_t* overlap, int16_t* out, const int32_t* firstRise, const int32_t* win) {
    const __m512i zero = _mm512_setzero_si512();
    for (int n = 0; n < 448; n += 16) StorePcm16(out, n, Stride, Sum16(Load(overlap + n), zero));
    EightShortWindow16<true, false, true, true, Stride>(x, 0, firstRise, win, overlap, out);
    for (int m = 1; m <= 3; ++m) EightShortWindow16<true, true, true, true, Stride>(x, m, win, win, overlap, out);
    EightShortWindow16<true, true, true, false, Stride>(x, 4, win, win, overlap, out);
    for (int m = 5; m <= 7; ++m) EightShortWindow16<true, true, false, false, Stride>(x, m, win, win, overlap, out);
    EightShortWindow16<false, true, false, false, Stride>(x, 8, win, win, overlap, out);
    for (int n = 576; n < kLong; n += 16) Store(overlap + n, zero);
}

}  // namespace

void OverlapEightShortAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                             int prevShape) {
    if (stride == 1) {
        EightShort16<1>(x, overlap, out, ShortWindowSplit(prevShape), ShortWindowSplit(shape));
    } else if (stride == 2) {
        EightShort16<2>(x, overlap, out, ShortWindowSplit(prevShape), ShortWindowSplit(shape));
    } else {
        OverlapEightShort(x, overlap, out, stride, shape, prevShape);
    }
}

}  // namespace fixaac

FIXAAC_AVX512_END

#else  // !FIXAAC_HAVE_AVX512_CODE

namespace fixaac {

// Never called (the level is at most SIMD_AVX2); they exist so that the
// tests link.
void OverlapOnlyLongAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
}
void OverlapLongStartAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                            int prevShape) {
    OverlapLongStart(x, overlap, out, stride, shape, prevShape);
}
void OverlapLongStopAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    OverlapLongStop(x, overlap, out, stride, shape, prevShape);
}
void OverlapEightShortAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                             int prevShape) {
    OverlapEightShort(x, overlap, out, stride, shape, prevShape);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

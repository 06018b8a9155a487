// AVX2 twins of the window routines of windowing.cpp: windowing, overlap-add
// and 16-bit PCM eight samples at a time; the conventions are described in
// fft_avx2.cpp.
#include "synthesis/synthesis_avx2.h"

#include "synthesis/windowing.h"

#if FIXAAC_HAVE_AVX2_CODE

#include "simd/avx2_target.h"
FIXAAC_AVX2_BEGIN

#include "simd/avx2_ops.h"

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kShort = 128;

// Rising of windowing.cpp for k = k0..k0 + 7 of a block of n values u
// (k0 a multiple of 8, so the eight never straddle n/2).
inline __m256i Rising8(const int32_t* w, const int32_t* u, int n, int k0) {
    const int h = n / 2;
    if (k0 < h) return _mm256_sub_epi32(_mm256_setzero_si256(), MulHigh8(Load(w + k0), Load(u + h + k0)));
    const int j0 = n - 8 - k0;  // k = k0 + m pairs with j = j0 + 7 - m
    return Reverse(MulHigh8(Load(w + h + j0), Load(u + h + j0)));
}

// Falling of windowing.cpp for k = k0..k0 + 7.
inline __m256i Falling8(const int32_t* w, const int32_t* u, int n, int k0) {
    const int h = n / 2;
    if (k0 < h) return MulHigh8(Load(w + h + k0), Reverse(Load(u + h - 8 - k0)));
    const int j0 = n - 8 - k0;
    return MulHigh8(Reverse(Load(w + j0)), Load(u + h - 8 - j0));
}

// Rising for k = k0..k0 + 7 (front) and k = n - 8 - k0..n - 1 - k0 (back),
// k0 + 8 <= n/2: both halves take a_j = u[n/2 + j] of j = k0..k0 + 7.
inline void RisingPair8(const int32_t* w, const int32_t* u, int n, int k0, __m256i* front,
                        __m256i* back) {
    const int h = n / 2;
    const __m256i a = Load(u + h + k0);
    *front = _mm256_sub_epi32(_mm256_setzero_si256(), MulHigh8(Load(w + k0), a));
    *back = Reverse(MulHigh8(Load(w + h + k0), a));
}

// Falling for the same two groups of k: both take d_j = u[n/2 - 1 - j].
inline void FallingPair8(const int32_t* w, const int32_t* u, int n, int k0, __m256i* front,
                         __m256i* back) {
    const int h = n / 2;
    const __m256i d = Reverse(Load(u + h - 8 - k0));
    *front = MulHigh8(Load(w + h + k0), d);
    *back = Reverse(MulHigh8(Load(w + k0), d));
}

// ToPcm of windowing.cpp, (overlap + z + 4) >> 3 clipped to 16 bits, left in
// the int32 lanes.
inline __m256i ToPcm8(__m256i overlap, __m256i z) {
    const __m256i v = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(overlap, z), _mm256_set1_epi32(4)), 3);
    return _mm256_max_epi32(_mm256_min_epi32(v, _mm256_set1_epi32(32767)),
                            _mm256_set1_epi32(-32768));
}

// Writes the eight clipped samples of n0..n0 + 7 to out[n * stride]. With
// stride 2 the words of the other channel in between are read and written
// back unchanged; the last eight samples of the frame are stored one by one,
// so that nothing past the frame's last sample is touched.
inline void StorePcm8(int16_t* out, int n0, int stride, __m256i v) {
    if (stride == 1) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n0), _mm256_castsi256_si128(packed));
        return;
    }
    int16_t* p = out + 2 * n0;
    if (n0 + 8 < kLong) {
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blend_epi16(old, v, 0x55));
        return;
    }
    alignas(32) int32_t lanes[8];
    Store(lanes, v);
    for (int k = 0; k < 8; ++k) p[2 * k] = static_cast<int16_t>(lanes[k]);
}

}  // namespace

// The long halves are walked from both ends at once (RisingPair8 and
// FallingPair8); every position still reads its own overlap word for the PCM
// before it is replaced.
void OverlapOnlyLongAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = LongWindowSplit(prevShape);
    const int32_t* fall = LongWindowSplit(shape);
    for (int n = 0; n < kLong / 2; n += 8) {
        const int m = kLong - 8 - n;
        __m256i riseFront, riseBack, fallFront, fallBack;
        RisingPair8(rise, x, kLong, n, &riseFront, &riseBack);
        FallingPair8(fall, x, kLong, n, &fallFront, &fallBack);
        StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), riseFront));
        StorePcm8(out, m, stride, ToPcm8(Load(overlap + m), riseBack));
        Store(overlap + n, fallFront);
        Store(overlap + m, fallBack);
    }
}

void OverlapLongStartAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                          int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapLongStart(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = LongWindowSplit(prevShape);
    const int32_t* fall = ShortWindowSplit(shape);
    for (int n = 0; n < kLong / 2; n += 8) {
        const int m = kLong - 8 - n;
        __m256i riseFront, riseBack;
        RisingPair8(rise, x, kLong, n, &riseFront, &riseBack);
        StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), riseFront));
        StorePcm8(out, m, stride, ToPcm8(Load(overlap + m), riseBack));
    }
    for (int n = 0; n < kLong; n += 8) {
        __m256i next;
        if (n < 448) {
            next = _mm256_srai_epi32(Reverse(Load(x + 504 - n)), 1);  // x[511 - n] >> 1
        } else if (n < 576) {
            next = Falling8(fall, x, kShort, n - 448);
        } else {
            next = _mm256_setzero_si256();
        }
        Store(overlap + n, next);
    }
}

void OverlapLongStopAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapLongStop(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = ShortWindowSplit(prevShape);
    const int32_t* fall = LongWindowSplit(shape);
    for (int n = 0; n < kLong; n += 8) {
        __m256i z;
        if (n >= 576) {
            z = _mm256_srai_epi32(Reverse(Load(x + 1528 - n)), 1);  // x[1535 - n] >> 1
        } else if (n >= 448) {
            z = Rising8(rise, x + 896, kShort, n - 448);
        } else {
            z = _mm256_setzero_si256();
        }
        StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), z));
    }
    for (int n = 0; n < kLong / 2; n += 8) {
        __m256i fallFront, fallBack;
        FallingPair8(fall, x, kLong, n, &fallFront, &fallBack);
        Store(overlap + n, fallFront);
        Store(overlap + kLong - 8 - n, fallBack);
    }
}

namespace {

// Window m of the eight-short sequence, eight positions from each end of its
// half at a time (k0 and 120 - k0), with its kind fixed per instantiation as
// in the portable EightShortWindow: the rising half of window m (Rise, m <
// 8) plus the falling half of window m - 1 (Fall, m >= 1), summed in
// RisingPair8 and FallingPair8's products with the back halves added before
// their one Reverse; each group goes to the PCM with its old overlap words
// (FrontPcm for k < 64, BackPcm for k >= 64) or, from 1024 on, into the new
// overlap at n - 1024.
template <bool Rise, bool Fall, bool FrontPcm, bool BackPcm, int Stride>
inline void EightShortWindow8(const int32_t* x, int m, const int32_t* rise, const int32_t* win, int32_t* overlap,
                              int16_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    for (int k0 = 0; k0 < kShort / 2; k0 += 8) {
        __m256i front = zero, backReversed = zero;
        if (Rise) {
            const __m256i a = Load(x + kShort * m + kShort / 2 + k0);  // a_k of window m
            front = _mm256_sub_epi32(zero, MulHigh8(Load(rise + k0), a));
            backReversed = MulHigh8(Load(rise + kShort / 2 + k0), a);
        }
        if (Fall) {
            const __m256i d = Reverse(Load(x + kShort * (m - 1) + kShort / 2 - 8 - k0));  // d_k of m - 1
            front = _mm256_add_epi32(front, MulHigh8(Load(win + kShort / 2 + k0), d));
            backReversed = _mm256_add_epi32(backReversed, MulHigh8(Load(win + k0), d));
        }
        const __m256i back = Reverse(backReversed);
        const int n = 448 + kShort * m + k0;
        const int nBack = 448 + kShort * m + kShort - 8 - k0;
        if (FrontPcm) {
            StorePcm8(out, n, Stride, ToPcm8(Load(overlap + n), front));
        } else {
            Store(overlap + n - kLong, front);
        }
        if (BackPcm) {
            StorePcm8(out, nBack, Stride, ToPcm8(Load(overlap + nBack), back));
        } else {
            Store(overlap + nBack - kLong, back);
        }
    }
}

// Window by window, overlap[n] is read for the PCM (n < 1024, so m <= 4)
// before position n + 1024 (m >= 4, k >= 64) replaces it, as in the scalar
// walk.
template <int Stride>
void EightShort8(const int32_t* x, int32_t* overlap, int16_t* out, const int32_t* firstRise, const int32_t* win) {
    const __m256i zero = _mm256_setzero_si256();
    for (int n = 0; n < 448; n += 8) StorePcm8(out, n, Stride, ToPcm8(Load(overlap + n), zero));
    EightShortWindow8<true, false, true, true, Stride>(x, 0, firstRise, win, overlap, out);
    for (int m = 1; m <= 3; ++m) EightShortWindow8<true, true, true, true, Stride>(x, m, win, win, overlap, out);
    EightShortWindow8<true, true, true, false, Stride>(x, 4, win, win, overlap, out);
    for (int m = 5; m <= 7; ++m) EightShortWindow8<true, true, false, false, Stride>(x, m, win, win, overlap, out);
    EightShortWindow8<false, true, false, false, Stride>(x, 8, win, win, overlap, out);
    for (int n = 576; n < kLong; n += 8) Store(overlap + n, zero);
}

}  // namespace

void OverlapEightShortAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    if (stride == 1) {
        EightShort8<1>(x, overlap, out, ShortWindowSplit(prevShape), ShortWindowSplit(shape));
    } else if (stride == 2) {
        EightShort8<2>(x, overlap, out, ShortWindowSplit(prevShape), ShortWindowSplit(shape));
    } else {
        OverlapEightShort(x, overlap, out, stride, shape, prevShape);
    }
}

}  // namespace fixaac

FIXAAC_AVX2_END

#else  // !FIXAAC_HAVE_AVX2_CODE

namespace fixaac {

// Never called (the level is SIMD_PORTABLE); they exist so that the tests
// link.
void OverlapOnlyLongAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
}
void OverlapLongStartAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                          int prevShape) {
    OverlapLongStart(x, overlap, out, stride, shape, prevShape);
}
void OverlapLongStopAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    OverlapLongStop(x, overlap, out, stride, shape, prevShape);
}
void OverlapEightShortAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    OverlapEightShort(x, overlap, out, stride, shape, prevShape);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX2_CODE

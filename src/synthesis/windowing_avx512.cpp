// AVX-512 version of the long window with overlap-add and 16-bit output:
// the arithmetic of windowing_avx2.cpp on sixteen lanes. Stride 1 packs with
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

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kKbdShape = 1;

inline const int32_t* LongWindow(int shape) {
    return shape == kKbdShape ? KbdWindowLongSplitAvx2 : SineWindowLongSplitAvx2;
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

// ToPcm of windowing.cpp, (overlap + z + 4) >> 3, before the clip.
inline __m512i Sum16(__m512i overlap, __m512i z) {
    return _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(overlap, z), _mm512_set1_epi32(4)), 3);
}

// Clips the sixteen sums of n0..n0 + 15 to 16 bits and writes them to
// out[n * stride]; with stride 2 only the channel's own words are stored.
inline void StorePcm16(int16_t* out, int n0, int stride, __m512i v) {
    const __m256i pcm = _mm512_cvtsepi32_epi16(v);
    if (stride == 1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n0), pcm);
        return;
    }
    _mm512_mask_storeu_epi16(out + 2 * n0, 0x55555555u, _mm512_cvtepu16_epi32(pcm));
}

}  // namespace

void OverlapOnlyLongAvx512(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = LongWindow(prevShape);
    const int32_t* fall = LongWindow(shape);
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

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

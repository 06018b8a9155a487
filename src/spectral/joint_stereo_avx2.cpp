// MidSideLines eight lines at a time: plain sums and differences where both
// inputs of every lane lie below 2^30 in magnitude (the common case); eight
// lines with a larger input, and a last group of fewer than 4 lines, take
// the scalar routine. IntensityLines eight or four lines at a time, the
// shift and its saturation bound set once per band.
#include "spectral/joint_stereo_avx2.h"

#if FIXAAC_HAVE_AVX2_CODE

#include "simd/avx2_target.h"
FIXAAC_AVX2_BEGIN

namespace fixaac {

void MidSideLinesAvx2(int32_t* l, int32_t* r, int n, uint32_t* leftOr, uint32_t* rightOr) {
    const __m256i large = _mm256_set1_epi32(static_cast<int32_t>(0xC0000000u));
    __m256i orL = _mm256_setzero_si256();
    __m256i orR = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + k));
        const __m256i rv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + k));
        // |x| of -2^31 stays -2^31, which has the bits of 0xC0000000 too.
        const __m256i mag = _mm256_or_si256(_mm256_abs_epi32(lv), _mm256_abs_epi32(rv));
        if (!_mm256_testz_si256(mag, large)) {
            MidSideLines(l + k, r + k, 8, leftOr, rightOr);
            continue;
        }
        const __m256i s = _mm256_add_epi32(lv, rv);
        const __m256i d = _mm256_sub_epi32(lv, rv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l + k), s);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + k), d);
        orL = _mm256_or_si256(orL, _mm256_abs_epi32(s));
        orR = _mm256_or_si256(orR, _mm256_abs_epi32(d));
    }
    for (; k + 4 <= n; k += 4) {
        const __m128i lv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + k));
        const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k));
        const __m128i mag = _mm_or_si128(_mm_abs_epi32(lv), _mm_abs_epi32(rv));
        if (!_mm_testz_si128(mag, _mm256_castsi256_si128(large))) {
            MidSideLines(l + k, r + k, 4, leftOr, rightOr);
            continue;
        }
        const __m128i s = _mm_add_epi32(lv, rv);
        const __m128i d = _mm_sub_epi32(lv, rv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l + k), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + k), d);
        orL = _mm256_or_si256(orL, _mm256_zextsi128_si256(_mm_abs_epi32(s)));
        orR = _mm256_or_si256(orR, _mm256_zextsi128_si256(_mm_abs_epi32(d)));
    }
    if (k < n) MidSideLines(l + k, r + k, n - k, leftOr, rightOr);
    // Both ORs folded at once: the left lanes in the lower, the right lanes in
    // the upper half of one vector.
    const __m256i lo = _mm256_permute2x128_si256(orL, orR, 0x20);
    const __m256i hi = _mm256_permute2x128_si256(orL, orR, 0x31);
    __m256i m = _mm256_or_si256(lo, hi);
    m = _mm256_or_si256(m, _mm256_shuffle_epi32(m, 0x4E));
    m = _mm256_or_si256(m, _mm256_shuffle_epi32(m, 0xB1));
    *leftOr |= static_cast<uint32_t>(_mm256_extract_epi32(m, 0));
    *rightOr |= static_cast<uint32_t>(_mm256_extract_epi32(m, 4));
}

namespace {

// MulHigh(l, scale) of eight lanes: the even lanes' products from l, the odd
// lanes' from l shifted down a word; the upper words of both interleaved.
inline __m256i MulHighLanes(__m256i l, __m256i scale) {
    const __m256i even = _mm256_mul_epi32(l, scale);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(l, 32), scale);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// A band's constants: the scale in every lane, the shift counts and, for a
// left shift, the bound that lanes saturate to.
struct IntensityShift {
    __m256i Scale;
    __m128i Up;      // s, for Left
    __m128i Down;    // 31 - s for Left, else the right shift
    __m256i Bound;   // 2^(31 - s) - 1, for Left
};

// The lines of a band in vectors of eight, then one of four; returns the
// lines done. Left: lanes whose top 32 - s bits are not all equal to the
// sign saturate to sign ^ Bound before the shift, as IntensityLine does.
template <bool Left>
int IntensityVectors(const int32_t* l, int32_t* r, int n, const IntensityShift& c, __m256i* orR) {
    auto lanes = [&c](__m256i x) {
        const __m256i v = MulHighLanes(x, c.Scale);
        if constexpr (Left) {
            const __m256i sign = _mm256_srai_epi32(v, 31);
            const __m256i fits = _mm256_cmpeq_epi32(_mm256_sra_epi32(v, c.Down), sign);
            const __m256i clipped = _mm256_blendv_epi8(_mm256_xor_si256(sign, c.Bound), v, fits);
            return _mm256_sll_epi32(clipped, c.Up);
        } else {
            return _mm256_sra_epi32(v, c.Down);
        }
    };
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i out = lanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + k), out);
        *orR = _mm256_or_si256(*orR, _mm256_abs_epi32(out));
    }
    if (k + 4 <= n) {
        const __m256i out =
            lanes(_mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + k))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + k), _mm256_castsi256_si128(out));
        *orR = _mm256_or_si256(*orR, _mm256_abs_epi32(out));   // the upper lanes are 0
        k += 4;
    }
    return k;
}

}  // namespace

void IntensityLinesAvx2(const int32_t* l, int32_t* r, int n, int32_t scale, int shift, uint32_t* rightOr) {
    __m256i orR = _mm256_setzero_si256();
    int k;
    if (shift > 0) {
        const int s = shift < 30 ? shift : 30;
        const IntensityShift c{_mm256_set1_epi32(scale), _mm_cvtsi32_si128(s), _mm_cvtsi32_si128(31 - s),
                               _mm256_set1_epi32((int32_t{1} << (31 - s)) - 1)};
        k = IntensityVectors<true>(l, r, n, c, &orR);
    } else {
        const IntensityShift c{_mm256_set1_epi32(scale), _mm_setzero_si128(),
                               _mm_cvtsi32_si128(-shift < 31 ? -shift : 31), _mm256_setzero_si256()};
        k = IntensityVectors<false>(l, r, n, c, &orR);
    }
    if (k < n) IntensityLines(l + k, r + k, n - k, scale, shift, rightOr);
    __m128i m = _mm_or_si128(_mm256_castsi256_si128(orR), _mm256_extracti128_si256(orR, 1));
    m = _mm_or_si128(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_or_si128(m, _mm_shuffle_epi32(m, 0xB1));
    *rightOr |= static_cast<uint32_t>(_mm_cvtsi128_si32(m));
}

}  // namespace fixaac

FIXAAC_AVX2_END

#else  // !FIXAAC_HAVE_AVX2_CODE

namespace fixaac {

void MidSideLinesAvx2(int32_t* l, int32_t* r, int n, uint32_t* leftOr, uint32_t* rightOr) {
    MidSideLines(l, r, n, leftOr, rightOr);
}

void IntensityLinesAvx2(const int32_t* l, int32_t* r, int n, int32_t scale, int shift, uint32_t* rightOr) {
    IntensityLines(l, r, n, scale, shift, rightOr);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX2_CODE

// Vector helpers shared by the AVX2 twins of the signal path: unaligned
// loads and stores of eight (or four) int32 words, MulHigh lane by lane, the
// OR of all lanes, and the lane moves of complex values (re, im pairs).
//
// Include this only between FIXAAC_AVX2_BEGIN and FIXAAC_AVX2_END
// (simd/avx2_target.h) of an AVX2 translation unit, after every other
// header: the helpers are compiled for AVX2 there and have internal linkage,
// so no AVX2 instruction can reach code that runs without it.
#ifndef FIXAAC_SIMD_AVX2_OPS_H
#define FIXAAC_SIMD_AVX2_OPS_H

#include <immintrin.h>

#include <cstdint>

namespace fixaac {
namespace {

inline __m256i Load(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void Store(int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Four words into the lower half, the upper half zero; the lower half back.
inline __m256i Load4(const int32_t* p) {
    return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void Store4(int32_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
}

// MulHigh in every lane: floor(a * b / 2^32) of the exact product.
inline __m256i MulHigh8(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// The OR of the eight lanes.
inline uint32_t OrLanes(__m256i v) {
    const __m128i m = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i m2 = _mm_or_si128(m, _mm_shuffle_epi32(m, 0x4E));
    const __m128i m1 = _mm_or_si128(m2, _mm_shuffle_epi32(m2, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(m1));
}

// MulHigh8(s, v) where both s and v hold the same word in the two lanes of
// every pair (a table vector [s, s] x 4 and a sum x + SwapPairs(x)): one
// vpmuldq gives the four distinct products, whose upper words are copied
// into both lanes of their pair.
inline __m256i MulHighPairs8(const int32_t* s, __m256i v) {
    return _mm256_shuffle_epi32(_mm256_mul_epi32(Load(s), v), 0xF5);
}

// Lane signs for _mm256_sign_epi32: negate the real (even) or the imaginary
// (odd) lanes.
inline __m256i NegateEven() { return _mm256_setr_epi32(-1, 1, -1, 1, -1, 1, -1, 1); }
inline __m256i NegateOdd() { return _mm256_setr_epi32(1, -1, 1, -1, 1, -1, 1, -1); }

// Swaps re and im of each complex value.
inline __m256i SwapPairs(__m256i v) { return _mm256_shuffle_epi32(v, 0xB1); }
// Reverses the eight lanes.
inline __m256i Reverse(__m256i v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}
// Reverses the order of the four complex values, each kept as (re, im).
inline __m256i ReversePairs(__m256i v) { return _mm256_permute4x64_epi64(v, 0x1B); }

// The even and the odd words of p[0..15].
inline void Deinterleave(const int32_t* p, __m256i* even, __m256i* odd) {
    const __m256i idx = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i a = _mm256_permutevar8x32_epi32(Load(p), idx);
    const __m256i b = _mm256_permutevar8x32_epi32(Load(p + 8), idx);
    *even = _mm256_permute2x128_si256(a, b, 0x20);
    *odd = _mm256_permute2x128_si256(a, b, 0x31);
}

}  // namespace
}  // namespace fixaac

#endif  // FIXAAC_SIMD_AVX2_OPS_H

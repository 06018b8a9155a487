// Vector helpers shared by the AVX-512 twins: unaligned loads and stores of
// sixteen int32 words (or two groups of eight), MulHigh lane by lane, and
// the lane moves of complex values (re, im pairs).
//
// Include this only between FIXAAC_AVX512_BEGIN and FIXAAC_AVX512_END
// (simd/avx512_target.h), after every other header, as avx2_ops.h is.
#ifndef FIXAAC_SIMD_AVX512_OPS_H
#define FIXAAC_SIMD_AVX512_OPS_H

#include <immintrin.h>

#include <cstdint>

namespace fixaac {
namespace {

constexpr __mmask16 kEven = 0x5555;  // the real lanes of interleaved complex values
constexpr __mmask16 kOdd = 0xAAAA;   // the imaginary ones

inline __m512i Load(const int32_t* p) { return _mm512_loadu_si512(p); }
inline void Store(int32_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
// Eight words from lo into lanes 0..7, eight from hi into lanes 8..15.
inline __m256i Load8(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m512i Load2(const int32_t* lo, const int32_t* hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(Load8(lo)), Load8(hi), 1);
}
// Eight words from p in both halves.
inline __m512i Broadcast8(const int32_t* p) { return _mm512_broadcast_i64x4(Load8(p)); }
inline void Store2(int32_t* lo, int32_t* hi, __m512i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), _mm512_castsi512_si256(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), _mm512_extracti64x4_epi64(v, 1));
}

// floor(a * b / 2^32) in every lane.
inline __m512i MulHigh16(__m512i a, __m512i b) {
    const __m512i even = _mm512_mul_epi32(a, b);
    const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32));
    return _mm512_mask_shuffle_epi32(odd, kEven, even, _MM_PERM_DDBB);
}

// MulHigh where both factors repeat one word in the two lanes of every pair.
inline __m512i MulHighPairs16(__m512i s, __m512i v) {
    return _mm512_shuffle_epi32(_mm512_mul_epi32(s, v), _MM_PERM_DDBB);
}

inline __m512i Negate(__m512i v, __mmask16 lanes) {
    return _mm512_mask_sub_epi32(v, lanes, _mm512_setzero_si512(), v);
}
inline __m512i SwapPairs(__m512i v) { return _mm512_shuffle_epi32(v, _MM_PERM_CDAB); }
inline __m512i Reverse(__m512i v) {
    const __m512i backwards = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm512_permutexvar_epi32(backwards, v);
}
// Reverses the order of the eight complex values, each kept as (re, im).
inline __m512i ReversePairs(__m512i v) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), v);
}

}  // namespace
}  // namespace fixaac

#endif  // FIXAAC_SIMD_AVX512_OPS_H

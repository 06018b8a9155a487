// Vector helpers shared by the AVX2 twins of the signal path: unaligned
// loads and stores of eight (or four) int32 words, MulHigh lane by lane and
// the OR of all lanes.
//
// Include this only between the "#pragma GCC target("avx2")" (or clang
// attribute) push and pop of an AVX2 translation unit, after every other
// header: the helpers are compiled for AVX2 there and have internal linkage,
// so no AVX2 instruction can reach code that runs without it.
#ifndef FIXAAC_BITSTREAM_AVX2_OPS_H
#define FIXAAC_BITSTREAM_AVX2_OPS_H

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

}  // namespace
}  // namespace fixaac

#endif  // FIXAAC_BITSTREAM_AVX2_OPS_H

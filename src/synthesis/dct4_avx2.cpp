// AVX2 twins of the DCT-IV twiddles and of the whole DCT-IV (around the FFT
// twin of fft_avx2.cpp), with the integer operations of dct4.cpp eight lanes
// at a time; the conventions are described in fft_avx2.cpp.
#include "synthesis/synthesis_avx2.h"

#include "synthesis/dct4.h"

#if FIXAAC_HAVE_AVX2_CODE

#include "simd/avx2_target.h"
FIXAAC_AVX2_BEGIN

#include "simd/avx2_ops.h"

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kShort = 128;

// StoreShifted of dct4.cpp: v << es saturated into [-2^30, 2^30 - 1], es 1..5.
inline __m256i StoreShifted8(__m256i v, int es) {
    const __m128i count = _mm_cvtsi32_si128(es);
    const __m256i sign = _mm256_srai_epi32(v, 31);
    const __m256i fits = _mm256_cmpeq_epi32(sign, _mm256_sra_epi32(v, _mm_cvtsi32_si128(30 - es)));
    const __m256i saturated = _mm256_xor_si256(sign, _mm256_set1_epi32(0x3FFFFFFF));
    return _mm256_blendv_epi8(saturated, _mm256_sll_epi32(v, count), fits);
}

// Dct4PreTwiddle: four groups i at a time, the front values (x0, x1) read
// forward from 2i, the back values (y0, y1) backward from n - 1 - 2i.
void PreTwiddle8(int n, int32_t* buf, int es, const int32_t* w) {
    const __m128i count = _mm_cvtsi32_si128(es);
    for (int i = 0; i < n / 4; i += 4, w += 32) {
        int32_t* front = buf + 2 * i;
        int32_t* back = buf + n - 8 - 2 * i;
        const __m256i f = _mm256_sra_epi32(Load(front), count);         // x0, x1 of i..i+3
        const __m256i r = _mm256_sra_epi32(Reverse(Load(back)), count);  // y0, y1 of i..i+3
        const __m256i p = _mm256_blend_epi32(f, _mm256_slli_epi64(r, 32), 0xAA);  // (x0, y0)
        const __m256i q = _mm256_blend_epi32(_mm256_srli_epi64(r, 32), f, 0xAA);  // (y1, x1)
        // (mh(w0 - 2 w1, x0) + z, mh(w0, y0) - z), z = mh(w1, x0 + y0)
        const __m256i zp = MulHighPairs8(w + 8, _mm256_add_epi32(p, SwapPairs(p)));
        const __m256i outFront =
            _mm256_add_epi32(MulHigh8(Load(w), p), _mm256_sign_epi32(zp, NegateOdd()));
        // (mh(w2 - 2 w3, y1) + z, mh(w2, x1) - z), z = mh(w3, y1 + x1): words
        // n - 2 - 2i and n - 1 - 2i.
        const __m256i zq = MulHighPairs8(w + 24, _mm256_add_epi32(q, SwapPairs(q)));
        const __m256i outBack =
            _mm256_add_epi32(MulHigh8(Load(w + 16), q), _mm256_sign_epi32(zq, NegateOdd()));
        Store(front, outFront);
        Store(back, ReversePairs(outBack));
    }
}

// Dct4PostTwiddle from src into dst (the same buffer or another): value i =
// (ar1, ai1) from the front, value n/2 - 1 - i = (ar2, -im) from the back;
// each result pair is split between both ends.
void PostTwiddle8(int n, const int32_t* src, int32_t* dst, int es, const int32_t* p) {
    for (int i = 0; i < n / 4; i += 4, p += 32) {
        int32_t* front = dst + 2 * i;
        int32_t* back = dst + n - 8 - 2 * i;
        const __m256i a = Load(src + 2 * i);
        const __m256i b =
            _mm256_sign_epi32(ReversePairs(Load(src + n - 8 - 2 * i)), NegateOdd());  // (ar2, ai2)
        // (mh(c - 2s, re) + z, z - mh(c, im)), z = mh(s, re + im)
        const __m256i za = MulHighPairs8(p + 8, _mm256_add_epi32(a, SwapPairs(a)));
        const __m256i va = _mm256_add_epi32(_mm256_sign_epi32(MulHigh8(Load(p), a), NegateOdd()), za);
        const __m256i zb = MulHighPairs8(p + 24, _mm256_add_epi32(b, SwapPairs(b)));
        const __m256i vb =
            _mm256_add_epi32(_mm256_sign_epi32(MulHigh8(Load(p + 16), b), NegateOdd()), zb);
        // Front pair i: (va.re, vb.re); back pair (n - 2 - 2i, n - 1 - 2i): (vb.im, va.im).
        __m256i outFront = _mm256_blend_epi32(va, _mm256_slli_epi64(vb, 32), 0xAA);
        __m256i outBack = _mm256_blend_epi32(_mm256_srli_epi64(vb, 32), va, 0xAA);
        if (es != 0) {
            outFront = StoreShifted8(outFront, es);
            outBack = StoreShifted8(outBack, es);
        }
        Store(front, outFront);
        Store(back, ReversePairs(outBack));
    }
}

}  // namespace

void Dct4PreTwiddleAvx2(int sizeIndex, int32_t* block, int es) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    PreTwiddle8(sizeIndex == 1 ? kLong : kShort, block, es, PreTwiddleAvx2 + (sizeIndex ? 256 : 0));
}

void Dct4PostTwiddleAvx2(int sizeIndex, int32_t* block, int es) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    PostTwiddle8(sizeIndex == 1 ? kLong : kShort, block, block, es,
                 PostTwiddleAvx2 + (sizeIndex ? 256 : 0));
}

// The FFT runs from the block into a scratch block on the stack (its first
// pass does the bit reversal on the way), and the post-twiddle brings the
// values back.
void Dct4Avx2(int sizeIndex, int32_t* block, int guardBits) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    int es = 0;
    if (guardBits < 4) es = guardBits < -1 ? 5 : 4 - guardBits;
    Dct4PreTwiddleAvx2(sizeIndex, block, es);
    alignas(32) int32_t scratch[1024];
    FftOutOfPlaceAvx2(sizeIndex, block, scratch);
    PostTwiddle8(sizeIndex == 1 ? kLong : kShort, scratch, block, es,
                 PostTwiddleAvx2 + (sizeIndex ? 256 : 0));
}

}  // namespace fixaac

FIXAAC_AVX2_END

#else  // !FIXAAC_HAVE_AVX2_CODE

namespace fixaac {

// Never called (the level is SIMD_PORTABLE); they exist so that the tests
// link.
void Dct4PreTwiddleAvx2(int sizeIndex, int32_t* block, int es) { Dct4PreTwiddle(sizeIndex, block, es); }
void Dct4PostTwiddleAvx2(int sizeIndex, int32_t* block, int es) { Dct4PostTwiddle(sizeIndex, block, es); }
void Dct4Avx2(int sizeIndex, int32_t* block, int guardBits) { Dct4(sizeIndex, block, guardBits); }

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX2_CODE

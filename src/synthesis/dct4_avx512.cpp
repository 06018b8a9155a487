// AVX-512 versions of the DCT-IV twiddles and the DCT-IV: the arithmetic of
// dct4_avx2.cpp on sixteen lanes, eight complex values from each end at a
// time, each table vector the AVX2 table vectors of two steps.
#include "synthesis/synthesis_avx512.h"

#include "synthesis/dct4.h"
#include "synthesis/synthesis_avx2.h"

#if FIXAAC_HAVE_AVX512_CODE

#include <cstring>

#include "simd/avx512_target.h"
FIXAAC_AVX512_BEGIN

#include "simd/avx512_ops.h"

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kShort = 128;

// StoreShifted of dct4.cpp: v << es saturated into [-2^30, 2^30 - 1], es 1..5.
inline __m512i StoreShifted16(__m512i v, int es) {
    const __m128i count = _mm_cvtsi32_si128(es);
    const __m512i sign = _mm512_srai_epi32(v, 31);
    const __mmask16 fits = _mm512_cmpeq_epi32_mask(sign, _mm512_sra_epi32(v, _mm_cvtsi32_si128(30 - es)));
    const __m512i saturated = _mm512_xor_si512(sign, _mm512_set1_epi32(0x3FFFFFFF));
    return _mm512_mask_blend_epi32(fits, saturated, _mm512_sll_epi32(v, count));
}

// Dct4PreTwiddle: eight groups i at a time (two AVX2 table steps of 32
// words), the front values (x0, x1) read forward from 2i, the back values
// (y0, y1) backward from n - 1 - 2i.
void PreTwiddle16(int n, int32_t* buf, int es, const int32_t* w) {
    const __m128i count = _mm_cvtsi32_si128(es);
    for (int i = 0; i < n / 4; i += 8, w += 64) {
        int32_t* front = buf + 2 * i;
        int32_t* back = buf + n - 16 - 2 * i;
        const __m512i f = _mm512_sra_epi32(Load(front), count);          // x0, x1 of i..i+7
        const __m512i r = _mm512_sra_epi32(Reverse(Load(back)), count);  // y0, y1 of i..i+7
        const __m512i p = _mm512_mask_blend_epi32(kOdd, f, _mm512_slli_epi64(r, 32));  // (x0, y0)
        const __m512i q = _mm512_mask_blend_epi32(kOdd, _mm512_srli_epi64(r, 32), f);  // (y1, x1)
        const __m512i zp = MulHighPairs16(Load2(w + 8, w + 40), _mm512_add_epi32(p, SwapPairs(p)));
        const __m512i outFront = _mm512_add_epi32(MulHigh16(Load2(w, w + 32), p), Negate(zp, kOdd));
        const __m512i zq = MulHighPairs16(Load2(w + 24, w + 56), _mm512_add_epi32(q, SwapPairs(q)));
        const __m512i outBack = _mm512_add_epi32(MulHigh16(Load2(w + 16, w + 48), q), Negate(zq, kOdd));
        Store(front, outFront);
        Store(back, ReversePairs(outBack));
    }
}

// Dct4PostTwiddle from src into dst (the same buffer or another), eight
// values i from the front and eight n/2 - 1 - i from the back at a time.
void PostTwiddle16(int n, const int32_t* src, int32_t* dst, int es, const int32_t* p) {
    for (int i = 0; i < n / 4; i += 8, p += 64) {
        int32_t* front = dst + 2 * i;
        int32_t* back = dst + n - 16 - 2 * i;
        const __m512i a = Load(src + 2 * i);
        const __m512i b = Negate(ReversePairs(Load(src + n - 16 - 2 * i)), kOdd);  // (ar2, ai2)
        const __m512i za = MulHighPairs16(Load2(p + 8, p + 40), _mm512_add_epi32(a, SwapPairs(a)));
        const __m512i va = _mm512_add_epi32(Negate(MulHigh16(Load2(p, p + 32), a), kOdd), za);
        const __m512i zb = MulHighPairs16(Load2(p + 24, p + 56), _mm512_add_epi32(b, SwapPairs(b)));
        const __m512i vb = _mm512_add_epi32(Negate(MulHigh16(Load2(p + 16, p + 48), b), kOdd), zb);
        // Front pair i: (va.re, vb.re); back pair (n - 2 - 2i, n - 1 - 2i): (vb.im, va.im).
        __m512i outFront = _mm512_mask_blend_epi32(kOdd, va, _mm512_slli_epi64(vb, 32));
        __m512i outBack = _mm512_mask_blend_epi32(kOdd, _mm512_srli_epi64(vb, 32), va);
        if (es != 0) {
            outFront = StoreShifted16(outFront, es);
            outBack = StoreShifted16(outBack, es);
        }
        Store(front, outFront);
        Store(back, ReversePairs(outBack));
    }
}

const int32_t* PreTable(int sizeIndex) { return PreTwiddleAvx2 + (sizeIndex ? 256 : 0); }
const int32_t* PostTable(int sizeIndex) { return PostTwiddleAvx2 + (sizeIndex ? 256 : 0); }

}  // namespace

void Dct4PreTwiddleAvx512(int sizeIndex, int32_t* block, int es) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    PreTwiddle16(sizeIndex == 1 ? kLong : kShort, block, es, PreTable(sizeIndex));
}

void Dct4PostTwiddleAvx512(int sizeIndex, int32_t* block, int es) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    PostTwiddle16(sizeIndex == 1 ? kLong : kShort, block, block, es, PostTable(sizeIndex));
}

void Dct4Avx512(int sizeIndex, int32_t* block, int guardBits) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    int es = 0;
    if (guardBits < 4) es = guardBits < -1 ? 5 : 4 - guardBits;
    const int n = sizeIndex == 1 ? kLong : kShort;
    PreTwiddle16(n, block, es, PreTable(sizeIndex));
    alignas(64) int32_t scratch[1024];
    FftOutOfPlaceAvx512(sizeIndex, block, scratch);
    PostTwiddle16(n, scratch, block, es, PostTable(sizeIndex));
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

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

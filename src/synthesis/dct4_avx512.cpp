// AVX-512 versions of the DCT-IV twiddles and the DCT-IV: the arithmetic of
// dct4_avx2.cpp on sixteen lanes, eight complex values from each end at a
// time, each table vector the AVX2 table vectors of two steps. A short
// block (128 words) fits in eight registers and is transformed there whole,
// pre-twiddle, FFT and post-twiddle, without storing anything in between.
#include "synthesis/synthesis_avx512.h"

#include "synthesis/dct4.h"
#include "synthesis/synthesis_avx2.h"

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

// Dct4PreTwiddle: eight groups i at a time (two AVX2 table steps of 32
// words), the front values (x0, x1) read forward from 2i, the back values
// (y0, y1) backward from n - 1 - 2i.
void PreTwiddle16(int n, int32_t* buf, int es, const int32_t* w) {
    const __m128i count = _mm_cvtsi32_si128(es);
    for (int i = 0; i < n / 4; i += 8, w += 64) {
        int32_t* front = buf + 2 * i;
        int32_t* back = buf + n - 16 - 2 * i;
        __m512i f = _mm512_sra_epi32(Load(front), count);
        __m512i b = _mm512_sra_epi32(Load(back), count);
        PreTwiddlePair16(&f, &b, w);
        Store(front, f);
        Store(back, b);
    }
}

// Dct4PostTwiddle from src into dst (the same buffer or another), eight
// values i from the front and eight n/2 - 1 - i from the back at a time.
void PostTwiddle16(int n, const int32_t* src, int32_t* dst, int es, const int32_t* p) {
    for (int i = 0; i < n / 4; i += 8, p += 64) {
        __m512i a = Load(src + 2 * i);
        __m512i b = Load(src + n - 16 - 2 * i);
        PostTwiddlePair16(&a, &b, p, es);
        Store(dst + 2 * i, a);
        Store(dst + n - 16 - 2 * i, b);
    }
}

// The whole 128-point DCT-IV of one short block in eight registers (words
// 16k..16k + 15 in v[k]): the pre-twiddle computes the rows of the FFT's
// first pass as real and imaginary parts, the FFT runs in the registers, the
// post-twiddle pairs v[k] with v[7 - k]. The block is read once and written
// once.
inline void Dct4Short16(int32_t* block, int es) {
    const __m128i count = _mm_cvtsi32_si128(es);
    __m512i v[8];
    for (int k = 0; k < 8; ++k) v[k] = _mm512_sra_epi32(Load(block + 16 * k), count);
    // The pre-twiddle yields the first pass's rows (values 16 rev2(r)..) as
    // real and imaginary parts; the bit reversal is in the row order.
    __m512i cr[4], ci[4];
    PreTwiddleShortRow(v, 0, &cr[0], &ci[0]);
    PreTwiddleShortRow(v, 2, &cr[1], &ci[1]);
    PreTwiddleShortRow(v, 1, &cr[2], &ci[2]);
    PreTwiddleShortRow(v, 3, &cr[3], &ci[3]);
    FirstPassRadix4Rows(cr, ci, v);
    Fft64Passes(v, FftTwiddlesEvenAvx512);
    for (int k = 0; k < 4; ++k) PostTwiddlePair16(&v[k], &v[7 - k], PostTwiddleAvx512 + 64 * k, es);
    for (int k = 0; k < 8; ++k) Store(block + 16 * k, v[k]);
}

// Dct4's input shift for a guard-bit count (0 on the plain path, at most 5).
inline int InputShift(int guardBits) {
    if (guardBits >= 4) return 0;
    return guardBits < -1 ? 5 : 4 - guardBits;
}

const int32_t* PreTable(int sizeIndex) { return PreTwiddleAvx512 + (sizeIndex ? 256 : 0); }
const int32_t* PostTable(int sizeIndex) { return PostTwiddleAvx512 + (sizeIndex ? 256 : 0); }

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
    const int es = InputShift(guardBits);
    if (sizeIndex == 0) {
        Dct4Short16(block, es);
        return;
    }
    PreTwiddle16(kLong, block, es, PreTable(1));
    alignas(64) int32_t scratch[1024];
    FftOutOfPlaceAvx512(1, block, scratch);
    PostTwiddle16(kLong, scratch, block, es, PostTable(1));
}

void Dct4EightShortAvx512(int32_t* x, int guardBits) {
    const int es = InputShift(guardBits);
    for (int w = 0; w < 8; ++w) Dct4Short16(x + kShort * w, es);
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
void Dct4EightShortAvx512(int32_t* x, int guardBits) {
    for (int w = 0; w < 8; ++w) Dct4(0, x + 128 * w, guardBits);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

// AVX-512 version of the radix-4 FFT passes. The arithmetic is that of
// fft_avx2.cpp, lane for lane, on sixteen int32 lanes (simd/avx512_ops.h):
// MulHigh takes two vpmuldq per sixteen lanes, sign changes of the real or
// imaginary lanes are masked subtractions from zero (wrapping like the
// scalar negation). A twiddle vector is the AVX2 table vectors of two steps
// side by side: the lanes of j..j+3 from one step, those of j+4..j+7 from the
// next. The 64-point FFT's span-4 pass takes two blocks per vector instead,
// both with the same table vector. The first pass (with the bit reversal) is
// the AVX2 one.
#include "synthesis/synthesis_avx512.h"

#include "synthesis/fft.h"
#include "synthesis/synthesis_avx2.h"

#if FIXAAC_HAVE_AVX512_CODE

#include <cstring>

#include "simd/avx512_target.h"
FIXAAC_AVX512_BEGIN

#include "simd/avx512_ops.h"

namespace fixaac {
namespace {

// Rotate of fft.cpp: re = mh(c + 2s, xr) - z, im = mh(c, xi) + z,
// z = mh(s, xr + xi), with c2 = [c + 2s, c] and s2 = [s, s] lane pairs.
inline __m512i Rotate16(__m512i x, __m512i c2, __m512i s2) {
    const __m512i z = MulHighPairs16(s2, _mm512_add_epi32(x, SwapPairs(x)));
    return _mm512_add_epi32(MulHigh16(c2, x), Negate(z, kEven));
}

// The radix-4 butterflies of FftRadix4Passes on the values at p0..p3 with
// the rotations of the three legs (table vectors c[l], s[l]).
inline void Butterfly16(__m512i x0, __m512i x1, __m512i x2, __m512i x3, const __m512i* c, const __m512i* s,
                        __m512i* y) {
    const __m512i a = _mm512_srai_epi32(x0, 2);
    const __m512i b = Rotate16(x1, c[0], s[0]);  // angle 2t
    const __m512i u = Rotate16(x2, c[1], s[1]);  // angle t
    const __m512i w = Rotate16(x3, c[2], s[2]);  // angle 3t
    const __m512i e0 = _mm512_sub_epi32(a, b);
    const __m512i e1 = _mm512_add_epi32(a, b);
    const __m512i f = _mm512_add_epi32(u, w);                                   // (fr, gi)
    const __m512i h = Negate(SwapPairs(_mm512_sub_epi32(w, u)), kOdd);          // (fi, gr)
    y[0] = _mm512_add_epi32(e1, f);
    y[1] = _mm512_sub_epi32(e0, h);
    y[2] = _mm512_sub_epi32(e1, f);
    y[3] = _mm512_add_epi32(e0, h);
}

// FftRadix4Passes on the AVX2 twiddle tables (48 words per four j: for each
// leg eight words [c + 2s, c] then eight [s, s]).
void Radix4PassesAvx512(int32_t* buf, int blocks, int g, const int32_t* table) {
    if (g == 4) {
        // Two blocks of 32 words per vector, one table step for both.
        __m512i c[3], s[3];
        for (int l = 0; l < 3; ++l) {
            c[l] = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 16 * l)));
            s[l] = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 16 * l + 8)));
        }
        for (int q = 0; q < blocks; q += 2) {
            int32_t* p = buf + 32 * q;
            __m512i y[4];
            Butterfly16(Load2(p, p + 32), Load2(p + 8, p + 40), Load2(p + 16, p + 48), Load2(p + 24, p + 56), c,
                        s, y);
            for (int k = 0; k < 4; ++k) Store2(p + 8 * k, p + 32 + 8 * k, y[k]);
        }
        table += 48;
        blocks >>= 2;
        g = 16;
    }
    while (blocks != 0) {
        for (int q = 0; q < blocks; ++q) {
            int32_t* p0 = buf + 8 * g * q;
            const int32_t* t = table;
            for (int j = 0; j < g; j += 8, p0 += 16, t += 96) {
                __m512i c[3], s[3];
                for (int l = 0; l < 3; ++l) {
                    c[l] = Load2(t + 16 * l, t + 48 + 16 * l);
                    s[l] = Load2(t + 16 * l + 8, t + 56 + 16 * l);
                }
                __m512i y[4];
                Butterfly16(Load(p0), Load(p0 + 2 * g), Load(p0 + 4 * g), Load(p0 + 6 * g), c, s, y);
                for (int k = 0; k < 4; ++k) Store(p0 + 2 * g * k, y[k]);
            }
        }
        table += 12 * g;
        blocks >>= 2;
        g *= 4;
    }
}

}  // namespace

void FftOutOfPlaceAvx512(int sizeIndex, const int32_t* src, int32_t* dst) {
    FftFirstPassAvx2(sizeIndex, src, dst);
    if (sizeIndex == 1) {
        Radix4PassesAvx512(dst, 16, 8, FftTwiddlesOddAvx2);
    } else {
        Radix4PassesAvx512(dst, 4, 4, FftTwiddlesEvenAvx2);
    }
}

void FftAvx512(int sizeIndex, int32_t* buf) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    alignas(64) int32_t scratch[1024];
    FftOutOfPlaceAvx512(sizeIndex, buf, scratch);
    std::memcpy(buf, scratch, sizeof(int32_t) * (sizeIndex == 1 ? 1024 : 128));
}

}  // namespace fixaac

FIXAAC_AVX512_END

#else  // !FIXAAC_HAVE_AVX512_CODE

namespace fixaac {

// Never called (the level is at most SIMD_AVX2); they exist so that the
// tests link.
void FftAvx512(int sizeIndex, int32_t* buffer) { Fft(sizeIndex, buffer); }
void FftOutOfPlaceAvx512(int, const int32_t*, int32_t*) {}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

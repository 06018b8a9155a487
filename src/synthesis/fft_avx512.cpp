// AVX-512 version of the radix-4 FFT passes. The arithmetic is that of
// fft_avx2.cpp, lane for lane, on sixteen int32 lanes (simd/avx512_ops.h):
// MulHigh takes two vpmuldq per sixteen lanes, sign changes of the real or
// imaginary lanes are masked subtractions from zero (wrapping like the
// scalar negation). A twiddle vector is the AVX2 table vectors of two steps
// side by side: the lanes of j..j+3 from one step, those of j+4..j+7 from the
// next. The 64-point FFT's span-4 pass takes two blocks per vector instead,
// both with the same table vector. The first pass (with the bit reversal)
// runs the butterflies of two of the AVX2 twin's steps at once, one in each
// 256-bit half, and transposes each half on its own.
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

inline __m512i Add(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
inline __m512i Sub(__m512i a, __m512i b) { return _mm512_sub_epi32(a, b); }
inline __m512i Half(__m512i a) { return _mm512_srai_epi32(a, 1); }

// Sixteen complex values p[0..31] as their real and imaginary parts.
inline void LoadComplex16(const int32_t* p, __m512i* re, __m512i* im) {
    const __m512i a = Load(p), b = Load(p + 16);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    *re = _mm512_permutex2var_epi32(a, even, b);
    *im = _mm512_permutex2var_epi32(a, _mm512_add_epi32(even, _mm512_set1_epi32(1)), b);
}

// Transposes the 8 x 8 words of each 256-bit half of r[0..7] in place:
// afterwards the half of r[l] holds word l of every former row's half.
inline void Transpose8x2(__m512i* r) {
    const __m512i t0 = _mm512_unpacklo_epi32(r[0], r[1]), t1 = _mm512_unpackhi_epi32(r[0], r[1]);
    const __m512i t2 = _mm512_unpacklo_epi32(r[2], r[3]), t3 = _mm512_unpackhi_epi32(r[2], r[3]);
    const __m512i t4 = _mm512_unpacklo_epi32(r[4], r[5]), t5 = _mm512_unpackhi_epi32(r[4], r[5]);
    const __m512i t6 = _mm512_unpacklo_epi32(r[6], r[7]), t7 = _mm512_unpackhi_epi32(r[6], r[7]);
    const __m512i u0 = _mm512_unpacklo_epi64(t0, t2), u1 = _mm512_unpackhi_epi64(t0, t2);
    const __m512i u2 = _mm512_unpacklo_epi64(t1, t3), u3 = _mm512_unpackhi_epi64(t1, t3);
    const __m512i u4 = _mm512_unpacklo_epi64(t4, t6), u5 = _mm512_unpackhi_epi64(t4, t6);
    const __m512i u6 = _mm512_unpacklo_epi64(t5, t7), u7 = _mm512_unpackhi_epi64(t5, t7);
    // The lower (upper) 128 bits of each half of a, then of b, per half.
    const __m512i lower = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i upper = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    r[0] = _mm512_permutex2var_epi64(u0, lower, u4);
    r[1] = _mm512_permutex2var_epi64(u1, lower, u5);
    r[2] = _mm512_permutex2var_epi64(u2, lower, u6);
    r[3] = _mm512_permutex2var_epi64(u3, lower, u7);
    r[4] = _mm512_permutex2var_epi64(u0, upper, u4);
    r[5] = _mm512_permutex2var_epi64(u1, upper, u5);
    r[6] = _mm512_permutex2var_epi64(u2, upper, u6);
    r[7] = _mm512_permutex2var_epi64(u3, upper, u7);
}

// FftBitReverse followed by FftFirstPassRadix8 (512 points), from src into
// dst, as FirstPassRadix8Avx2 does it for its steps t and t + 1 at once: the
// rows 64 m + 8t hold sixteen consecutive values for both.
void FirstPassRadix8Avx512(const int32_t* src, int32_t* dst) {
    static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const __m512i k = _mm512_set1_epi32(0x5A82799A);  // sqrt(1/2) in Q31
    for (int t = 0; t < 8; t += 2) {
        __m512i cr[8], ci[8];
        for (int r = 0; r < 8; ++r) LoadComplex16(src + 2 * (64 * kRev3[r] + 8 * t), &cr[r], &ci[r]);
        const __m512i ar = Add(cr[0], cr[1]), br = Sub(cr[0], cr[1]);
        const __m512i ai = Add(ci[0], ci[1]), bi = Sub(ci[0], ci[1]);
        const __m512i xr = Add(cr[2], cr[3]), dr = Sub(cr[2], cr[3]);
        const __m512i xi = Add(ci[2], ci[3]), di = Sub(ci[2], ci[3]);
        const __m512i a0r = Add(ar, xr), a2r = Sub(ar, xr);
        const __m512i a0i = Add(ai, xi), a2i = Sub(ai, xi);
        const __m512i a1r = Sub(br, di), a3r = Add(br, di);
        const __m512i a1i = Add(bi, dr), a3i = Sub(bi, dr);

        const __m512i er = Add(cr[4], cr[5]), fr = Sub(cr[4], cr[5]);
        const __m512i ei = Add(ci[4], ci[5]), fi = Sub(ci[4], ci[5]);
        const __m512i gr = Add(cr[6], cr[7]), hr = Sub(cr[6], cr[7]);
        const __m512i gi = Add(ci[6], ci[7]), hi = Sub(ci[6], ci[7]);
        const __m512i b0r = Half(Add(er, gr)), b2r = Half(Sub(er, gr));
        const __m512i b0i = Half(Add(ei, gi)), b2i = Half(Sub(ei, gi));

        const __m512i t1r = Sub(fr, hi), t3r = Add(fr, hi);
        const __m512i t1i = Add(fi, hr), t3i = Sub(fi, hr);
        const __m512i m1 = MulHigh16(k, Sub(t1r, t1i));
        const __m512i m2 = MulHigh16(k, Add(t1r, t1i));
        const __m512i m3 = MulHigh16(k, Sub(t3r, t3i));
        const __m512i m4 = MulHigh16(k, Add(t3r, t3i));

        // Rows: re and im of slots 0..3, then of slots 4..7.
        __m512i lo[8] = {Add(Half(a0r), b0r), Add(Half(a0i), b0i),
                         Add(Half(a3r), m4),  Sub(Half(a3i), m3),
                         Add(Half(a2r), b2i), Sub(Half(a2i), b2r),
                         Sub(Half(a1r), m1),  Sub(Half(a1i), m2)};
        __m512i hi8[8] = {Sub(Half(a0r), b0r), Sub(Half(a0i), b0i),
                          Sub(Half(a3r), m4),  Add(Half(a3i), m3),
                          Sub(Half(a2r), b2i), Add(Half(a2i), b2r),
                          Add(Half(a1r), m1),  Add(Half(a1i), m2)};
        Transpose8x2(lo);
        Transpose8x2(hi8);
        for (int l = 0; l < 8; ++l) {
            int32_t* group = dst + 16 * kReverse6[static_cast<size_t>(8 * t + l)];
            int32_t* next = dst + 16 * kReverse6[static_cast<size_t>(8 * t + 8 + l)];
            Store2(group, next, lo[l]);
            Store2(group + 8, next + 8, hi8[l]);
        }
    }
}

// FftBitReverse followed by FftFirstPassRadix4 (64 points), from src into
// dst, both steps of FirstPassRadix4Avx2 at once.
void FirstPassRadix4Avx512(const int32_t* src, int32_t* dst) {
    static constexpr int kRev2[4] = {0, 2, 1, 3};
    __m512i cr[4], ci[4];
    for (int r = 0; r < 4; ++r) LoadComplex16(src + 2 * 16 * kRev2[r], &cr[r], &ci[r]);
    const __m512i ar = Add(cr[0], cr[1]), br = Sub(cr[0], cr[1]);
    const __m512i ai = Add(ci[0], ci[1]), bi = Sub(ci[0], ci[1]);
    const __m512i xr = Add(cr[2], cr[3]), dr = Sub(cr[2], cr[3]);
    const __m512i xi = Add(ci[2], ci[3]), di = Sub(ci[2], ci[3]);
    __m512i rows[8] = {Add(ar, xr), Add(ai, xi), Add(br, di), Sub(bi, dr),
                       Sub(ar, xr), Sub(ai, xi), Sub(br, di), Add(bi, dr)};
    Transpose8x2(rows);
    for (int l = 0; l < 8; ++l) {
        Store2(dst + 8 * kReverse4[static_cast<size_t>(l)], dst + 8 * kReverse4[static_cast<size_t>(8 + l)],
               rows[l]);
    }
}

// FftRadix4Passes on the AVX2 twiddle tables (48 words per four j: for each
// leg eight words [c + 2s, c] then eight [s, s]).
void Radix4PassesAvx512(int32_t* buf, int blocks, int g, const int32_t* table) {
    if (g == 4) {
        // Two blocks of 32 words per vector, one table step for both.
        __m512i c[3], s[3];
        for (int l = 0; l < 3; ++l) {
            c[l] = Broadcast8(table + 16 * l);
            s[l] = Broadcast8(table + 16 * l + 8);
        }
        for (int q = 0; q < blocks; q += 2) {
            int32_t* p = buf + 32 * q;
            __m512i y[4];
            Butterfly16(Load2(p, p + 32), Load2(p + 8, p + 40), Load2(p + 16, p + 48), Load2(p + 24, p + 56),
                        c, s, y);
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
    if (sizeIndex == 1) {
        FirstPassRadix8Avx512(src, dst);
        Radix4PassesAvx512(dst, 16, 8, FftTwiddlesOddAvx2);
    } else {
        FirstPassRadix4Avx512(src, dst);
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

// AVX2 versions of the FFT passes, the DCT-IV twiddles and the window
// routines. Each performs the integer operations of its scalar reference in
// fft.cpp, dct4.cpp and windowing.cpp, eight int32 lanes at a time:
//
// - MulHigh is the upper word of the exact signed 64-bit product, taken with
//   two vpmuldq per eight lanes (one where both factors repeat each word in
//   the two lanes of a pair, as the shared products of the rotations do); sums and differences wrap modulo 2^32 as the
//   scalar AddWrap and SubWrap do; negations wrap the same way.
// - The windows come split into their two words (synthesis_avx2.h), so eight
//   consecutive s_j or c_j load as one vector.
// - Complex values stay interleaved (re, im) as in the buffers; a vector holds
//   four of them. The FFT's first pass is the exception: it reads the values
//   of eight butterflies as separate real and imaginary vectors, one lane per
//   butterfly, straight from their places before the bit reversal, and
//   transposes the results into the reversed order. Reversed walks (the DCT-IV folds its block from both ends,
//   the windows read the block backwards) load eight words and permute them.
// - Saturation to 16 bits is a clamp to [-32768, 32767], which is what
//   SaturateToInt16 does.
//
// The FFT twin is here, the DCT-IV twiddles in dct4_avx2.cpp and the windows
// in windowing_avx2.cpp. Only these files are compiled for AVX2, and only
// their own functions: the shared inline helpers of the headers are included
// before the target is switched (simd/avx2_target.h), so no AVX2 instruction
// can leak into code that runs without it.
#include "synthesis/synthesis_avx2.h"

#include "synthesis/fft.h"

#if FIXAAC_HAVE_AVX2_CODE

#include <array>
#include <cstring>

#include "simd/avx2_target.h"
FIXAAC_AVX2_BEGIN

#include "simd/avx2_ops.h"

namespace fixaac {
namespace {

// Rotate of fft.cpp on four complex values: with C = [c + 2s, c] and
// S = [s, s], re = mh(c + 2s, xr) - z and im = mh(c, xi) + z, z = mh(s, xr + xi).
inline __m256i Rotate8(__m256i x, const int32_t* cs) {
    const __m256i z = MulHighPairs8(cs + 8, _mm256_add_epi32(x, SwapPairs(x)));
    return _mm256_add_epi32(MulHigh8(Load(cs), x), _mm256_sign_epi32(z, NegateEven()));
}

// FftRadix4Passes, four consecutive j at a time (every span g is at least 4).
void Radix4PassesAvx2(int32_t* buf, int blocks, int g, const int32_t* table) {
    while (blocks != 0) {
        for (int q = 0; q < blocks; ++q) {
            int32_t* p0 = buf + 8 * g * q;
            const int32_t* t = table;
            for (int j = 0; j < g; j += 4, p0 += 8, t += 48) {
                int32_t* p1 = p0 + 2 * g;
                int32_t* p2 = p0 + 4 * g;
                int32_t* p3 = p0 + 6 * g;
                const __m256i a = _mm256_srai_epi32(Load(p0), 2);
                const __m256i b = Rotate8(Load(p1), t);       // angle 2t
                const __m256i u = Rotate8(Load(p2), t + 16);  // angle t
                const __m256i w = Rotate8(Load(p3), t + 32);  // angle 3t
                const __m256i e0 = _mm256_sub_epi32(a, b);
                const __m256i e1 = _mm256_add_epi32(a, b);
                const __m256i f = _mm256_add_epi32(u, w);  // (fr, gi)
                // (wi - ui, ur - wr) = (fi, gr)
                const __m256i h = _mm256_sign_epi32(SwapPairs(_mm256_sub_epi32(w, u)), NegateOdd());
                Store(p3, _mm256_add_epi32(e0, h));
                Store(p2, _mm256_sub_epi32(e1, f));
                Store(p1, _mm256_sub_epi32(e0, h));
                Store(p0, _mm256_add_epi32(e1, f));
            }
        }
        table += 12 * g;
        blocks >>= 2;
        g *= 4;
    }
}

// Eight complex values src[2j .. 2j + 15] as their real and imaginary parts.
inline void LoadComplex8(const int32_t* p, __m256i* re, __m256i* im) {
    Deinterleave(p, re, im);
}

// Transposes the 8 x 8 words r[0..7] in place: afterwards r[l] holds word l
// of every former row.
inline void Transpose8(__m256i* r) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i Half(__m256i a) { return _mm256_srai_epi32(a, 1); }

// FftBitReverse followed by FftFirstPassRadix8 (512 points), from src into
// dst. After the reversal, slot r of group q holds src value
// 64 * rev3(r) + rev6(q); eight groups q = rev6(8t + l), l = 0..7, read
// eight consecutive values of each of the eight rows 64 m + 8t, run the
// radix-8 butterflies of the scalar pass lane by lane, and are transposed
// back into place.
void FirstPassRadix8Avx2(const int32_t* src, int32_t* dst) {
    static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const __m256i k = _mm256_set1_epi32(0x5A82799A);  // sqrt(1/2) in Q31
    for (int t = 0; t < 8; ++t) {
        __m256i cr[8], ci[8];
        for (int r = 0; r < 8; ++r) LoadComplex8(src + 2 * (64 * kRev3[r] + 8 * t), &cr[r], &ci[r]);
        const __m256i ar = Add(cr[0], cr[1]), br = Sub(cr[0], cr[1]);
        const __m256i ai = Add(ci[0], ci[1]), bi = Sub(ci[0], ci[1]);
        const __m256i xr = Add(cr[2], cr[3]), dr = Sub(cr[2], cr[3]);
        const __m256i xi = Add(ci[2], ci[3]), di = Sub(ci[2], ci[3]);
        const __m256i a0r = Add(ar, xr), a2r = Sub(ar, xr);
        const __m256i a0i = Add(ai, xi), a2i = Sub(ai, xi);
        const __m256i a1r = Sub(br, di), a3r = Add(br, di);
        const __m256i a1i = Add(bi, dr), a3i = Sub(bi, dr);

        const __m256i er = Add(cr[4], cr[5]), fr = Sub(cr[4], cr[5]);
        const __m256i ei = Add(ci[4], ci[5]), fi = Sub(ci[4], ci[5]);
        const __m256i gr = Add(cr[6], cr[7]), hr = Sub(cr[6], cr[7]);
        const __m256i gi = Add(ci[6], ci[7]), hi = Sub(ci[6], ci[7]);
        const __m256i b0r = Half(Add(er, gr)), b2r = Half(Sub(er, gr));
        const __m256i b0i = Half(Add(ei, gi)), b2i = Half(Sub(ei, gi));

        const __m256i t1r = Sub(fr, hi), t3r = Add(fr, hi);
        const __m256i t1i = Add(fi, hr), t3i = Sub(fi, hr);
        const __m256i m1 = MulHigh8(k, Sub(t1r, t1i));
        const __m256i m2 = MulHigh8(k, Add(t1r, t1i));
        const __m256i m3 = MulHigh8(k, Sub(t3r, t3i));
        const __m256i m4 = MulHigh8(k, Add(t3r, t3i));

        // Rows: re and im of slots 0..3, then of slots 4..7.
        __m256i lo[8] = {Add(Half(a0r), b0r), Add(Half(a0i), b0i),
                         Add(Half(a3r), m4),  Sub(Half(a3i), m3),
                         Add(Half(a2r), b2i), Sub(Half(a2i), b2r),
                         Sub(Half(a1r), m1),  Sub(Half(a1i), m2)};
        __m256i hi8[8] = {Sub(Half(a0r), b0r), Sub(Half(a0i), b0i),
                          Sub(Half(a3r), m4),  Add(Half(a3i), m3),
                          Sub(Half(a2r), b2i), Add(Half(a2i), b2r),
                          Add(Half(a1r), m1),  Add(Half(a1i), m2)};
        Transpose8(lo);
        Transpose8(hi8);
        for (int l = 0; l < 8; ++l) {
            int32_t* group = dst + 16 * kReverse6[static_cast<size_t>(8 * t + l)];
            Store(group, lo[l]);
            Store(group + 8, hi8[l]);
        }
    }
}

// FftBitReverse followed by FftFirstPassRadix4 (64 points), from src into
// dst: slot r of group q holds src value 16 * rev2(r) + rev4(q).
void FirstPassRadix4Avx2(const int32_t* src, int32_t* dst) {
    static constexpr int kRev2[4] = {0, 2, 1, 3};
    for (int t = 0; t < 2; ++t) {
        __m256i cr[4], ci[4];
        for (int r = 0; r < 4; ++r) LoadComplex8(src + 2 * (16 * kRev2[r] + 8 * t), &cr[r], &ci[r]);
        const __m256i ar = Add(cr[0], cr[1]), br = Sub(cr[0], cr[1]);
        const __m256i ai = Add(ci[0], ci[1]), bi = Sub(ci[0], ci[1]);
        const __m256i xr = Add(cr[2], cr[3]), dr = Sub(cr[2], cr[3]);
        const __m256i xi = Add(ci[2], ci[3]), di = Sub(ci[2], ci[3]);
        __m256i rows[8] = {Add(ar, xr), Add(ai, xi), Add(br, di), Sub(bi, dr),
                           Sub(ar, xr), Sub(ai, xi), Sub(br, di), Add(bi, dr)};
        Transpose8(rows);
        for (int l = 0; l < 8; ++l) Store(dst + 8 * kReverse4[static_cast<size_t>(8 * t + l)], rows[l]);
    }
}

// The whole FFT from src (left unchanged) into dst.
}  // namespace

void FftOutOfPlaceAvx2(int sizeIndex, const int32_t* src, int32_t* dst) {
    if (sizeIndex == 1) {
        FirstPassRadix8Avx2(src, dst);
        Radix4PassesAvx2(dst, 16, 8, FftTwiddlesOddAvx2);
    } else {
        FirstPassRadix4Avx2(src, dst);
        Radix4PassesAvx2(dst, 4, 4, FftTwiddlesEvenAvx2);
    }
}

void FftAvx2(int sizeIndex, int32_t* buf) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    alignas(32) int32_t scratch[1024];
    FftOutOfPlaceAvx2(sizeIndex, buf, scratch);
    std::memcpy(buf, scratch, sizeof(int32_t) * (sizeIndex == 1 ? 1024 : 128));
}

}  // namespace fixaac

FIXAAC_AVX2_END

#else  // !FIXAAC_HAVE_AVX2_CODE

namespace fixaac {

// Never called (the level is SIMD_PORTABLE); they exist so that the tests
// link.
void FftAvx2(int sizeIndex, int32_t* buffer) { Fft(sizeIndex, buffer); }

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX2_CODE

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
// Only this file is compiled for AVX2, and only its own functions: the
// shared inline helpers of the headers are included before the target is
// switched, so no AVX2 instruction can leak into code that runs without it.
#include "synthesis/synthesis_avx2.h"

#include "synthesis/dct4.h"
#include "synthesis/fft.h"
#include "synthesis/windowing.h"

#if FIXAAC_HAVE_AVX2_CODE

#include <array>
#include <cstring>

#include "simd/avx2_target.h"
FIXAAC_AVX2_BEGIN

#include "simd/avx2_ops.h"

namespace fixaac {
namespace {

constexpr int kLong = 1024;
constexpr int kShort = 128;
constexpr int kKbdShape = 1;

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

// ---- FFT --------------------------------------------------------------------------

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

// Bit reversal over 6 and 4 bits.
constexpr std::array<uint8_t, 64> ReverseBits(int bits) {
    std::array<uint8_t, 64> r{};
    for (int i = 0; i < (1 << bits); ++i) {
        int v = 0;
        for (int b = 0; b < bits; ++b) v |= ((i >> b) & 1) << (bits - 1 - b);
        r[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return r;
}
constexpr std::array<uint8_t, 64> kReverse6 = ReverseBits(6);
constexpr std::array<uint8_t, 64> kReverse4 = ReverseBits(4);
static_assert(kReverse6[1] == 32 && kReverse6[6] == 24 && kReverse4[1] == 8 && kReverse4[6] == 6);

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
void FftOutOfPlace(int sizeIndex, const int32_t* src, int32_t* dst) {
    if (sizeIndex == 1) {
        FirstPassRadix8Avx2(src, dst);
        Radix4PassesAvx2(dst, 16, 8, FftTwiddlesOddAvx2);
    } else {
        FirstPassRadix4Avx2(src, dst);
        Radix4PassesAvx2(dst, 4, 4, FftTwiddlesEvenAvx2);
    }
}

// ---- DCT-IV twiddles ------------------------------------------------------------------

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

// ---- windows --------------------------------------------------------------------------

// The split windows (synthesis_avx2.h): s_j at w[j], c_j at w[n/2 + j].
inline const int32_t* LongWindow(int shape) {
    return shape == kKbdShape ? KbdWindowLongSplitAvx2 : SineWindowLongSplitAvx2;
}
inline const int32_t* ShortWindow(int shape) {
    return shape == kKbdShape ? KbdWindowShortSplitAvx2 : SineWindowShortSplitAvx2;
}

// Rising of windowing.cpp for k = k0..k0 + 7 of a block of n values u
// (k0 a multiple of 8, so the eight never straddle n/2).
inline __m256i Rising8(const int32_t* w, const int32_t* u, int n, int k0) {
    const int h = n / 2;
    if (k0 < h) return _mm256_sub_epi32(_mm256_setzero_si256(), MulHigh8(Load(w + k0), Load(u + h + k0)));
    const int j0 = n - 8 - k0;  // k = k0 + m pairs with j = j0 + 7 - m
    return Reverse(MulHigh8(Load(w + h + j0), Load(u + h + j0)));
}

// Falling of windowing.cpp for k = k0..k0 + 7.
inline __m256i Falling8(const int32_t* w, const int32_t* u, int n, int k0) {
    const int h = n / 2;
    if (k0 < h) return MulHigh8(Load(w + h + k0), Reverse(Load(u + h - 8 - k0)));
    const int j0 = n - 8 - k0;
    return MulHigh8(Reverse(Load(w + j0)), Load(u + h - 8 - j0));
}

// Rising for k = k0..k0 + 7 (front) and k = n - 8 - k0..n - 1 - k0 (back),
// k0 + 8 <= n/2: both halves take a_j = u[n/2 + j] of j = k0..k0 + 7.
inline void RisingPair8(const int32_t* w, const int32_t* u, int n, int k0, __m256i* front,
                        __m256i* back) {
    const int h = n / 2;
    const __m256i a = Load(u + h + k0);
    *front = _mm256_sub_epi32(_mm256_setzero_si256(), MulHigh8(Load(w + k0), a));
    *back = Reverse(MulHigh8(Load(w + h + k0), a));
}

// Falling for the same two groups of k: both take d_j = u[n/2 - 1 - j].
inline void FallingPair8(const int32_t* w, const int32_t* u, int n, int k0, __m256i* front,
                         __m256i* back) {
    const int h = n / 2;
    const __m256i d = Reverse(Load(u + h - 8 - k0));
    *front = MulHigh8(Load(w + h + k0), d);
    *back = Reverse(MulHigh8(Load(w + k0), d));
}

// ToPcm of windowing.cpp, (overlap + z + 4) >> 3 clipped to 16 bits, left in
// the int32 lanes.
inline __m256i ToPcm8(__m256i overlap, __m256i z) {
    const __m256i v = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(overlap, z), _mm256_set1_epi32(4)), 3);
    return _mm256_max_epi32(_mm256_min_epi32(v, _mm256_set1_epi32(32767)),
                            _mm256_set1_epi32(-32768));
}

// Writes the eight clipped samples of n0..n0 + 7 to out[n * stride]. With
// stride 2 the words of the other channel in between are read and written
// back unchanged; the last eight samples of the frame are stored one by one,
// so that nothing past the frame's last sample is touched.
inline void StorePcm8(int16_t* out, int n0, int stride, __m256i v) {
    if (stride == 1) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n0), _mm256_castsi256_si128(packed));
        return;
    }
    int16_t* p = out + 2 * n0;
    if (n0 + 8 < kLong) {
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blend_epi16(old, v, 0x55));
        return;
    }
    alignas(32) int32_t lanes[8];
    Store(lanes, v);
    for (int k = 0; k < 8; ++k) p[2 * k] = static_cast<int16_t>(lanes[k]);
}

}  // namespace

void FftAvx2(int sizeIndex, int32_t* buf) {
    if (sizeIndex != 0 && sizeIndex != 1) return;
    alignas(32) int32_t scratch[1024];
    FftOutOfPlace(sizeIndex, buf, scratch);
    std::memcpy(buf, scratch, sizeof(int32_t) * (sizeIndex == 1 ? 1024 : 128));
}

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
    FftOutOfPlace(sizeIndex, block, scratch);
    PostTwiddle8(sizeIndex == 1 ? kLong : kShort, scratch, block, es,
                 PostTwiddleAvx2 + (sizeIndex ? 256 : 0));
}

// The long halves are walked from both ends at once (RisingPair8 and
// FallingPair8); every position still reads its own overlap word for the PCM
// before it is replaced.
void OverlapOnlyLongAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = LongWindow(prevShape);
    const int32_t* fall = LongWindow(shape);
    for (int n = 0; n < kLong / 2; n += 8) {
        const int m = kLong - 8 - n;
        __m256i riseFront, riseBack, fallFront, fallBack;
        RisingPair8(rise, x, kLong, n, &riseFront, &riseBack);
        FallingPair8(fall, x, kLong, n, &fallFront, &fallBack);
        StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), riseFront));
        StorePcm8(out, m, stride, ToPcm8(Load(overlap + m), riseBack));
        Store(overlap + n, fallFront);
        Store(overlap + m, fallBack);
    }
}

void OverlapLongStartAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                          int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapLongStart(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = LongWindow(prevShape);
    const int32_t* fall = ShortWindow(shape);
    for (int n = 0; n < kLong / 2; n += 8) {
        const int m = kLong - 8 - n;
        __m256i riseFront, riseBack;
        RisingPair8(rise, x, kLong, n, &riseFront, &riseBack);
        StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), riseFront));
        StorePcm8(out, m, stride, ToPcm8(Load(overlap + m), riseBack));
    }
    for (int n = 0; n < kLong; n += 8) {
        __m256i next;
        if (n < 448) {
            next = _mm256_srai_epi32(Reverse(Load(x + 504 - n)), 1);  // x[511 - n] >> 1
        } else if (n < 576) {
            next = Falling8(fall, x, kShort, n - 448);
        } else {
            next = _mm256_setzero_si256();
        }
        Store(overlap + n, next);
    }
}

void OverlapLongStopAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapLongStop(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* rise = ShortWindow(prevShape);
    const int32_t* fall = LongWindow(shape);
    for (int n = 0; n < kLong; n += 8) {
        __m256i z;
        if (n >= 576) {
            z = _mm256_srai_epi32(Reverse(Load(x + 1528 - n)), 1);  // x[1535 - n] >> 1
        } else if (n >= 448) {
            z = Rising8(rise, x + 896, kShort, n - 448);
        } else {
            z = _mm256_setzero_si256();
        }
        StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), z));
    }
    for (int n = 0; n < kLong / 2; n += 8) {
        __m256i fallFront, fallBack;
        FallingPair8(fall, x, kLong, n, &fallFront, &fallBack);
        Store(overlap + n, fallFront);
        Store(overlap + kLong - 8 - n, fallBack);
    }
}

void OverlapEightShortAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    if (stride != 1 && stride != 2) {
        OverlapEightShort(x, overlap, out, stride, shape, prevShape);
        return;
    }
    const int32_t* firstRise = ShortWindow(prevShape);
    const int32_t* win = ShortWindow(shape);
    const __m256i zero = _mm256_setzero_si256();
    for (int n = 0; n < 448; n += 8) StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), zero));
    // Position 448 + 128 m + k: rising half of window m (m < 8) plus falling
    // half of window m - 1 (m >= 1), taken for k0 and 120 - k0 at once
    // (RisingPair8, FallingPair8). Window by window, overlap[n] is read for
    // the PCM (n < 1024, so m <= 4) before position n + 1024 (m >= 4, k >= 64)
    // replaces it, as in the scalar walk.
    for (int m = 0; m <= 8; ++m) {
        const int32_t* rise = m == 0 ? firstRise : win;
        for (int k0 = 0; k0 < kShort / 2; k0 += 8) {
            __m256i front = zero, back = zero;
            if (m < 8) RisingPair8(rise, x + kShort * m, kShort, k0, &front, &back);
            if (m >= 1) {
                __m256i fallFront, fallBack;
                FallingPair8(win, x + kShort * (m - 1), kShort, k0, &fallFront, &fallBack);
                front = _mm256_add_epi32(front, fallFront);
                back = _mm256_add_epi32(back, fallBack);
            }
            const int n = 448 + kShort * m + k0;
            const int nBack = 448 + kShort * m + kShort - 8 - k0;
            if (n < kLong) {
                StorePcm8(out, n, stride, ToPcm8(Load(overlap + n), front));
            } else {
                Store(overlap + n - kLong, front);
            }
            if (nBack < kLong) {
                StorePcm8(out, nBack, stride, ToPcm8(Load(overlap + nBack), back));
            } else {
                Store(overlap + nBack - kLong, back);
            }
        }
    }
    for (int n = 576; n < kLong; n += 8) Store(overlap + n, zero);
}

}  // namespace fixaac

FIXAAC_AVX2_END

#else  // !FIXAAC_HAVE_AVX2_CODE

namespace fixaac {

// Never called (CpuHasAvx2() is false); they exist so that the tests link.
void Dct4PreTwiddleAvx2(int sizeIndex, int32_t* block, int es) { Dct4PreTwiddle(sizeIndex, block, es); }
void Dct4PostTwiddleAvx2(int sizeIndex, int32_t* block, int es) { Dct4PostTwiddle(sizeIndex, block, es); }
void FftAvx2(int sizeIndex, int32_t* buffer) { Fft(sizeIndex, buffer); }
void Dct4Avx2(int sizeIndex, int32_t* block, int guardBits) { Dct4(sizeIndex, block, guardBits); }
void OverlapOnlyLongAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    OverlapOnlyLong(x, overlap, out, stride, shape, prevShape);
}
void OverlapLongStartAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                          int prevShape) {
    OverlapLongStart(x, overlap, out, stride, shape, prevShape);
}
void OverlapLongStopAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                         int prevShape) {
    OverlapLongStop(x, overlap, out, stride, shape, prevShape);
}
void OverlapEightShortAvx2(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                           int prevShape) {
    OverlapEightShort(x, overlap, out, stride, shape, prevShape);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX2_CODE

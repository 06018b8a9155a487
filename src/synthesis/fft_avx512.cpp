// AVX-512 version of the radix-4 FFT passes. The arithmetic is that of
// fft_avx2.cpp, lane for lane, on sixteen int32 lanes (simd/avx512_ops.h):
// MulHigh takes two vpmuldq per sixteen lanes, sign changes of the real or
// imaginary lanes are masked subtractions from zero (wrapping like the
// scalar negation). A twiddle vector is the AVX2 table vectors of two steps
// side by side (the *Avx512 tables): the lanes of j..j+3 from one step,
// those of j+4..j+7 from the next. The 512-point first pass (with the bit
// reversal) runs the butterflies of two of the AVX2 twin's steps at once,
// one in each 256-bit half, and transposes each half on its own. The
// 64-point FFT runs whole in eight registers (Fft64Regs of
// synthesis_avx512_kernels.h); its span-4 pass takes two blocks per vector,
// both with the same table vector. The long DCT-IV's first passes run on
// separate real and imaginary parts (LongSpan8Avx512), their factors from
// LongPassesAvx512, which need no shift for the odd lanes.
#include "synthesis/synthesis_avx512.h"

#include "synthesis/fft.h"
#include "synthesis/synthesis_avx2.h"

#if FIXAAC_HAVE_AVX512_CODE

#include <cstring>

#include "simd/avx512_target.h"
FIXAAC_AVX512_BEGIN

#include "simd/avx512_ops.h"
#include "synthesis/synthesis_avx512_kernels.h"

namespace fixaac {
namespace {

// FftBitReverse followed by FftFirstPassRadix8 (512 points), from src into
// dst, as FirstPassRadix8Avx2 does it for its steps t and t + 1 at once: the
// rows 64 m + 8t hold sixteen consecutive values for both.
// With kSplit the input is held as separate parts, src[0..511] the real
// and src[512..1023] the imaginary ones, and so is the output, in the
// order of the split span-8 pass (LongSpan8Avx512): group g = 4b + l (slots
// 0..7 of its radix-8 butterfly) at words 64 (b / 2) + 16 l + 8 (b % 2) of
// either part, so that vector 64c + 16l holds leg l of the blocks 2c and
// 2c + 1. The transposes are those of the interleaved output, made on the
// real and the imaginary rows apart.
template <bool kSplit>
void FirstPassRadix8Avx512(const int32_t* src, int32_t* dst) {
    static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const __m512i k = _mm512_set1_epi32(0x5A82799A);  // sqrt(1/2) in Q31
    // Unrolled, so that the rows' addresses through kReverse6 are constants.
#pragma GCC unroll 4
    for (int t = 0; t < 8; t += 2) {
        __m512i cr[8], ci[8];
        for (int r = 0; r < 8; ++r) {
            const int at = 64 * kRev3[r] + 8 * t;
            if (kSplit) {
                cr[r] = Load(src + at);
                ci[r] = Load(src + 512 + at);
            } else {
                LoadComplex16(src + 2 * at, &cr[r], &ci[r]);
            }
        }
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
        if (kSplit) {
            // Real parts of slots 0..7, then the imaginary ones; after the
            // transposes row l holds groups rev6(8t + l) (lower half) and
            // rev6(8t + l) + 4, the blocks 2c and 2c + 1 of one leg.
            __m512i re[8] = {lo[0], lo[2], lo[4], lo[6], hi8[0], hi8[2], hi8[4], hi8[6]};
            __m512i im[8] = {lo[1], lo[3], lo[5], lo[7], hi8[1], hi8[3], hi8[5], hi8[7]};
            Transpose8x2(re);
            Transpose8x2(im);
            for (int l = 0; l < 8; ++l) {
                const int g = kReverse6[static_cast<size_t>(8 * t + l)];
                int32_t* row = dst + 64 * (g >> 3) + 16 * (g & 3);
                Store(row, re[l]);
                Store(row + 512, im[l]);
            }
            continue;
        }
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

// The span-8 pass on the split output of FirstPassRadix8Avx512<true>: per
// pair of blocks c, leg l in the vectors 64c + 16l of both parts, lane x
// butterfly j = x % 8 (table LongPassesAvx512, the same for every pair).
void LongSpan8Avx512(int32_t* buf) {
    for (int c = 0; c < 8; ++c) {
        int32_t* p0 = buf + 64 * c;
        Split16 legs[4], y[4];
        for (int l = 0; l < 4; ++l) legs[l] = {Held(Load(p0 + 16 * l)), Held(Load(p0 + 512 + 16 * l))};
        ButterflySplitOdd16(legs, LongPassesAvx512, y);
        for (int l = 0; l < 4; ++l) {
            Store(p0 + 16 * l, y[l].Re);
            Store(p0 + 512 + 16 * l, y[l].Im);
        }
    }
}

// FftRadix4Passes on FftTwiddlesOddAvx512 (96 words per eight j: for each
// leg sixteen words [c + 2s, c] then sixteen [s, s]).
// Runs `passes` of them, from the pass of span g on.
void Radix4PassesAvx512(int32_t* buf, int blocks, int g, const int32_t* table, int passes) {
    for (; passes > 0; --passes) {
        for (int q = 0; q < blocks; ++q) {
            int32_t* p0 = buf + 8 * g * q;
            const int32_t* t = table;
            for (int j = 0; j < g; j += 8, p0 += 16, t += 96) {
                __m512i c[3], s[3];
                for (int l = 0; l < 3; ++l) {
                    c[l] = Load(t + 32 * l);
                    s[l] = Load(t + 32 * l + 16);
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
        FirstPassRadix8Avx512<false>(src, dst);
        Radix4PassesAvx512(dst, 16, 8, FftTwiddlesOddAvx512, 3);
    } else {
        __m512i v[8];
        for (int k = 0; k < 8; ++k) v[k] = Load(src + 16 * k);
        Fft64Regs(v, FftTwiddlesEvenAvx512);
        for (int k = 0; k < 8; ++k) Store(dst + 16 * k, v[k]);
    }
}

void FftLongFirstPassesAvx512(const int32_t* src, int32_t* dst) {
    FirstPassRadix8Avx512<true>(src, dst);
    LongSpan8Avx512(dst);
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
void FftLongFirstPassesAvx512(const int32_t*, int32_t*) {}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

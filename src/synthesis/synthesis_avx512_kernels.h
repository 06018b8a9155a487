// Register kernels shared by the AVX-512 FFT and DCT-IV twins and the
// transforms that window their own output (fft_avx512.cpp, dct4_avx512.cpp,
// eight_short_avx512.cpp): the radix-4 butterfly with its three rotations,
// on interleaved and on separate real and imaginary vectors, the
// transposes, the 64-point FFT on values held in registers, the DCT-IV pre-
// and post-twiddles, the short DCT-IV in registers and the PCM output. Each
// performs the integer operations of its scalar reference (fft.cpp,
// dct4.cpp, windowing.cpp) lane for lane.
//
// Include this only between FIXAAC_AVX512_BEGIN and FIXAAC_AVX512_END, after
// simd/avx512_ops.h; the including file has included
// synthesis/synthesis_avx2.h (the tables) before the region.
#ifndef FIXAAC_SYNTHESIS_SYNTHESIS_AVX512_KERNELS_H
#define FIXAAC_SYNTHESIS_SYNTHESIS_AVX512_KERNELS_H

#include <immintrin.h>

#include <cstdint>

namespace fixaac {
namespace {

// v kept in a register: the compiler would otherwise fold its load into
// every instruction that uses it, and a loop of the long transform that
// loads each of its values three times is bound by its loads.
[[gnu::always_inline]] inline __m512i Held(__m512i v) {
    asm("" : "+v"(v));
    return v;
}

// The words of a result from two vectors of 64-bit products: lane 2i the
// high word of product i of e, lane 2i + 1 that of product i of o. Sums and
// differences of products may be taken before (the high words of 32-bit lane
// sums are the sums of the high words), so that one merge serves them.
inline __m512i MergeHigh(__m512i e, __m512i o) { return _mm512_mask_shuffle_epi32(o, kEven, e, _MM_PERM_DDBB); }

// The odd words of v in the low words of its 64-bit lanes, where vpmuldq
// takes its factors (the high words are left as they fall).
inline __m512i OddWords(__m512i v) { return _mm512_srli_epi64(v, 32); }

// Rotate of fft.cpp: re = mh(c + 2s, xr) - z, im = mh(c, xi) + z,
// z = mh(s, xr + xi), with c2 = [c + 2s, c] and s2 = [s, s] lane pairs.
// The real lanes' products (c + 2s) xr and s (xr + xi) come from the low
// words, the imaginary lanes' c xi from the odd words, and one merge puts
// re - z and im + z in their lanes.
inline __m512i Rotate16(__m512i x, __m512i c2, __m512i s2) {
    const __m512i xi = OddWords(x);
    const __m512i z = _mm512_mul_epi32(s2, _mm512_add_epi32(x, xi));
    const __m512i re = _mm512_sub_epi32(_mm512_mul_epi32(c2, x), z);
    const __m512i im = _mm512_add_epi32(_mm512_mul_epi32(OddWords(c2), xi), z);
    return MergeHigh(re, im);
}

// The sums and differences of a radix-4 butterfly of FftRadix4Passes on
// interleaved vectors: x0 the untwiddled leg, b, u, w the rotated legs of
// angles 2t, t, 3t.
inline void ButterflyLegs16(__m512i x0, __m512i b, __m512i u, __m512i w, __m512i* y) {
    const __m512i a = _mm512_srai_epi32(x0, 2);
    const __m512i e0 = _mm512_sub_epi32(a, b);
    const __m512i e1 = _mm512_add_epi32(a, b);
    const __m512i f = _mm512_add_epi32(u, w);                                   // (fr, gi)
    const __m512i h = Negate(SwapPairs(_mm512_sub_epi32(w, u)), kOdd);          // (fi, gr)
    y[0] = _mm512_add_epi32(e1, f);
    y[1] = _mm512_sub_epi32(e0, h);
    y[2] = _mm512_sub_epi32(e1, f);
    y[3] = _mm512_add_epi32(e0, h);
}

// The radix-4 butterflies of FftRadix4Passes on the values at p0..p3 with
// the rotations of the three legs (table vectors c[l], s[l]).
inline void Butterfly16(__m512i x0, __m512i x1, __m512i x2, __m512i x3, const __m512i* c, const __m512i* s,
                        __m512i* y) {
    ButterflyLegs16(x0, Rotate16(x1, c[0], s[0]), Rotate16(x2, c[1], s[1]), Rotate16(x3, c[2], s[2]), y);
}

inline __m512i Add(__m512i a, __m512i b) { return _mm512_add_epi32(a, b); }
inline __m512i Sub(__m512i a, __m512i b) { return _mm512_sub_epi32(a, b); }
inline __m512i Half(__m512i a) { return _mm512_srai_epi32(a, 1); }

// Sixteen complex values, a then b, as their real and imaginary parts.
inline void Deinterleave16(__m512i a, __m512i b, __m512i* re, __m512i* im) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    *re = _mm512_permutex2var_epi32(a, even, b);
    *im = _mm512_permutex2var_epi32(a, _mm512_add_epi32(even, _mm512_set1_epi32(1)), b);
}

// Sixteen complex values p[0..31] as their real and imaginary parts.
inline void LoadComplex16(const int32_t* p, __m512i* re, __m512i* im) {
    Deinterleave16(Load(p), Load(p + 16), re, im);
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


// The butterflies of FftFirstPassRadix4 (64-point FFT, after its bit
// reversal) lane by lane: cr[r], ci[r] hold the real and imaginary parts of
// complex values 16 rev2(r)..16 rev2(r) + 15 (rev2 = 0, 2, 1, 3), lane m
// being group rev4(m); rows[2s], rows[2s + 1] receive the real and imaginary
// parts of slot s of the sixteen groups.
[[gnu::always_inline]] inline void FirstPassRadix4Slots(const __m512i* cr, const __m512i* ci, __m512i* rows) {
    const __m512i ar = Add(cr[0], cr[1]), br = Sub(cr[0], cr[1]);
    const __m512i ai = Add(ci[0], ci[1]), bi = Sub(ci[0], ci[1]);
    const __m512i xr = Add(cr[2], cr[3]), dr = Sub(cr[2], cr[3]);
    const __m512i xi = Add(ci[2], ci[3]), di = Sub(ci[2], ci[3]);
    rows[0] = Add(ar, xr), rows[1] = Add(ai, xi);
    rows[2] = Add(br, di), rows[3] = Sub(bi, dr);
    rows[4] = Sub(ar, xr), rows[5] = Sub(ai, xi);
    rows[6] = Sub(br, di), rows[7] = Add(bi, dr);
}

// The same pass with its output in natural order: v[0..7] receive words
// 16k..16k + 15 in v[k].
[[gnu::always_inline]] inline void FirstPassRadix4Rows(const __m512i* cr, const __m512i* ci, __m512i* v) {
    __m512i rows[8];
    FirstPassRadix4Slots(cr, ci, rows);
    Transpose8x2(rows);
    // Row l holds groups rev4(l) (lower half) and rev4(l) + 1 (upper half),
    // that is words 16 rev3(l) .. 16 rev3(l) + 15.
    static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int l = 0; l < 8; ++l) v[kRev3[l]] = rows[l];
}

// The same on the whole buffer in v[0..7] (words 16k..16k + 15 in v[k]),
// replaced by the pass's output.
[[gnu::always_inline]] inline void FirstPassRadix4Regs(__m512i* v) {
    // Slot r of group q holds value 16 rev2(r) + rev4(q): the rows r are the
    // register pairs (0, 1), (4, 5), (2, 3), (6, 7).
    __m512i cr[4], ci[4];
    Deinterleave16(v[0], v[1], &cr[0], &ci[0]);
    Deinterleave16(v[4], v[5], &cr[1], &ci[1]);
    Deinterleave16(v[2], v[3], &cr[2], &ci[2]);
    Deinterleave16(v[6], v[7], &cr[3], &ci[3]);
    FirstPassRadix4Rows(cr, ci, v);
}

// The span-4 and span-16 passes of the 64-point FFT on the first pass's
// output in v[0..7], table FftTwiddlesEvenAvx512.
[[gnu::always_inline]] inline void Fft64Passes(__m512i* v, const int32_t* table) {
    // Span 4: the legs of a butterfly are the four 256-bit quarters of a
    // block of 32 words; two blocks (v[b..b+1] and v[b+2..b+3]) per vector,
    // both with the one table step.
    __m512i c[3], s[3];
    for (int l = 0; l < 3; ++l) {
        c[l] = Broadcast8(table + 16 * l);
        s[l] = Broadcast8(table + 16 * l + 8);
    }
    for (int b = 0; b < 8; b += 4) {
        __m512i y[4];
        Butterfly16(_mm512_shuffle_i64x2(v[b], v[b + 2], 0x44), _mm512_shuffle_i64x2(v[b], v[b + 2], 0xEE),
                    _mm512_shuffle_i64x2(v[b + 1], v[b + 3], 0x44),
                    _mm512_shuffle_i64x2(v[b + 1], v[b + 3], 0xEE), c, s, y);
        v[b] = _mm512_shuffle_i64x2(y[0], y[1], 0x44);
        v[b + 2] = _mm512_shuffle_i64x2(y[0], y[1], 0xEE);
        v[b + 1] = _mm512_shuffle_i64x2(y[2], y[3], 0x44);
        v[b + 3] = _mm512_shuffle_i64x2(y[2], y[3], 0xEE);
    }
    // Span 16: j = 0..7 in v[0], v[2], v[4], v[6], j = 8..15 in the odd ones.
    const int32_t* t = table + 48;
    for (int j = 0; j < 2; ++j, t += 96) {
        for (int l = 0; l < 3; ++l) {
            c[l] = Load(t + 32 * l);
            s[l] = Load(t + 32 * l + 16);
        }
        __m512i y[4];
        Butterfly16(v[j], v[j + 2], v[j + 4], v[j + 6], c, s, y);
        for (int k = 0; k < 4; ++k) v[j + 2 * k] = y[k];
    }
}

// The whole 64-point FFT (FftBitReverse, FftFirstPassRadix4 and the radix-4
// passes of spans 4 and 16) on the buffer held in v[0..7], words 16k..16k + 15
// in v[k], table FftTwiddlesEvenAvx512.
[[gnu::always_inline]] inline void Fft64Regs(__m512i* v, const int32_t* table) {
    FirstPassRadix4Regs(v);
    Fft64Passes(v, table);
}

// MulHigh16 of the table vector at t and x. With OneOn != 0 the table is
// followed at t + OneOn by a copy of itself one word on, whose even lanes
// hold the odd words where vpmuldq reads them: no shift of the table.
template <int OneOn>
[[gnu::always_inline]] inline __m512i MulHighTable16(const int32_t* t, __m512i x) {
    if (OneOn == 0) return MulHigh16(Load(t), x);
    const __m512i even = _mm512_mul_epi32(Load(t), x);
    const __m512i odd = _mm512_mul_epi32(Load(t + OneOn), _mm512_srli_epi64(x, 32));
    return _mm512_mask_shuffle_epi32(odd, kEven, even, _MM_PERM_DDBB);
}

// Dct4PreTwiddle of the 128-point block in v[0..7] (already shifted by es)
// for the complex values 16R..16R + 15 as real and imaginary parts, the
// rows that the 64-point first pass reads: re = mh(A, x[2n]) + z, im =
// mh(B, x[127 - 2n]) - z, z = mh(C, x[2n] + x[127 - 2n]) with (A, B, C) the
// three vectors of PreTwiddleShortAvx512 for R.
[[gnu::always_inline]] inline void PreTwiddleShortRow(const __m512i* v, int r, __m512i* re, __m512i* im) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i oddBackwards = _mm512_setr_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i xe = _mm512_permutex2var_epi32(v[2 * r], even, v[2 * r + 1]);
    const __m512i xo = _mm512_permutex2var_epi32(v[6 - 2 * r], oddBackwards, v[7 - 2 * r]);
    const int32_t* w = PreTwiddleShortAvx512 + 48 * r;
    constexpr int kOneOn = kPreTwiddleShortOneOn;
    const __m512i z = MulHighTable16<kOneOn>(w + 32, Add(xe, xo));
    *re = Add(MulHighTable16<kOneOn>(w, xe), z);
    *im = Sub(MulHighTable16<kOneOn>(w + 16, xo), z);
}

// Sixteen complex values as their real and imaginary parts.
struct Split16 {
    __m512i Re, Im;
};

// Rotate of fft.cpp lane by lane: re = mh(c + 2s, xr) - z, im = mh(c, xi) + z,
// z = mh(s, xr + xi), f[0..5] holding the factors c + 2s, c and s, each
// followed by the same with its odd lanes' values in the low words. The even
// and odd lanes' products are taken separately, z subtracted and added on
// the products and one merge made per part (MergeHigh); the odd words of
// xr + xi are the sums of the odd words of xr and xi.
[[gnu::always_inline]] inline Split16 RotateSplitFactors16(Split16 x, const __m512i* f) {
    const __m512i xro = OddWords(x.Re), xio = OddWords(x.Im);
    const __m512i ze = _mm512_mul_epi32(f[4], Add(x.Re, x.Im));
    const __m512i zo = _mm512_mul_epi32(f[5], Add(xro, xio));
    const __m512i re = MergeHigh(Sub(_mm512_mul_epi32(f[0], x.Re), ze), Sub(_mm512_mul_epi32(f[1], xro), zo));
    const __m512i im = MergeHigh(Add(_mm512_mul_epi32(f[2], x.Im), ze), Add(_mm512_mul_epi32(f[3], xio), zo));
    return {re, im};
}
// The same with t holding the vectors [c + 2s], [c], [s] (OneOn:
// MulHighTable16). The short
// transform, whose values all stay in registers, runs this one MulHigh16 per
// product: the separate products' registers made it slower there.
template <int OneOn = 0>
[[gnu::always_inline]] inline Split16 RotateSplit16(Split16 x, const int32_t* t) {
    const __m512i z = MulHighTable16<OneOn>(t + 32, Add(x.Re, x.Im));
    return {Sub(MulHighTable16<OneOn>(t, x.Re), z), Add(MulHighTable16<OneOn>(t + 16, x.Im), z)};
}
// The same on a table of LongPassesAvx512: t holds the six vectors f.
[[gnu::always_inline]] inline Split16 RotateSplitOdd16(Split16 x, const int32_t* t) {
    const __m512i f[6] = {Load(t), Load(t + 16), Load(t + 32), Load(t + 48), Load(t + 64), Load(t + 80)};
    return RotateSplitFactors16(x, f);
}

// The sums and differences of sixteen butterflies of FftRadix4Passes: x0
// the untwiddled leg, b, u, w the rotated legs of angles 2t, t, 3t; y[0..3]
// receive k0..k3.
[[gnu::always_inline]] inline void ButterflySplitLegs16(Split16 x0, Split16 b, Split16 u, Split16 w, Split16* y) {
    const __m512i ar = _mm512_srai_epi32(x0.Re, 2), ai = _mm512_srai_epi32(x0.Im, 2);
    const __m512i e0r = Sub(ar, b.Re), e0i = Sub(ai, b.Im);
    const __m512i e1r = Add(ar, b.Re), e1i = Add(ai, b.Im);
    const __m512i fr = Add(u.Re, w.Re), fi = Sub(w.Im, u.Im);
    const __m512i gr = Sub(u.Re, w.Re), gi = Add(w.Im, u.Im);
    y[3] = {Add(e0r, fi), Add(e0i, gr)};
    y[2] = {Sub(e1r, fr), Sub(e1i, gi)};
    y[1] = {Sub(e0r, fi), Sub(e0i, gr)};
    y[0] = {Add(e1r, fr), Add(e1i, gi)};
}
// The butterflies of FftRadix4Passes, sixteen at once, on the legs x[0..3]
// (complex values k0..k3), t the table vectors of legs 1, 2, 3 (angles 2t,
// t, 3t; 48 words each); y[0..3] receive k0..k3.
template <int OneOn = 0>
[[gnu::always_inline]] inline void ButterflySplit16(const Split16* x, const int32_t* t, Split16* y) {
    ButterflySplitLegs16(x[0], RotateSplit16<OneOn>(x[1], t), RotateSplit16<OneOn>(x[2], t + 48),
                         RotateSplit16<OneOn>(x[3], t + 96), y);
}
// The same on a table of LongPassesAvx512 (96 words per leg).
[[gnu::always_inline]] inline void ButterflySplitOdd16(const Split16* x, const int32_t* t, Split16* y) {
    ButterflySplitLegs16(x[0], RotateSplitOdd16(x[1], t), RotateSplitOdd16(x[2], t + 96),
                         RotateSplitOdd16(x[3], t + 192), y);
}

// The 128-words quarters q of four vectors regrouped: out[q] holds quarter
// q of in[0], in[1], in[2], in[3] in its quarters 0..3.
[[gnu::always_inline]] inline void TransposeQuarters(const __m512i* in, __m512i* out) {
    const __m512i t0 = _mm512_shuffle_i64x2(in[0], in[1], 0x44), t1 = _mm512_shuffle_i64x2(in[2], in[3], 0x44);
    const __m512i t2 = _mm512_shuffle_i64x2(in[0], in[1], 0xEE), t3 = _mm512_shuffle_i64x2(in[2], in[3], 0xEE);
    out[0] = _mm512_shuffle_i64x2(t0, t1, 0x88);
    out[1] = _mm512_shuffle_i64x2(t0, t1, 0xDD);
    out[2] = _mm512_shuffle_i64x2(t2, t3, 0x88);
    out[3] = _mm512_shuffle_i64x2(t2, t3, 0xDD);
}

// Within every 128-bit quarter, the 4 x 4 words of four vectors transposed:
// word e of out[e]'s quarter q, position l, is word e of in[l]'s quarter q.
[[gnu::always_inline]] inline void TransposeWords(const __m512i* in, __m512i* out) {
    const __m512i t0 = _mm512_unpacklo_epi32(in[0], in[1]), t1 = _mm512_unpackhi_epi32(in[0], in[1]);
    const __m512i t2 = _mm512_unpacklo_epi32(in[2], in[3]), t3 = _mm512_unpackhi_epi32(in[2], in[3]);
    out[0] = _mm512_unpacklo_epi64(t0, t2);
    out[1] = _mm512_unpackhi_epi64(t0, t2);
    out[2] = _mm512_unpacklo_epi64(t1, t3);
    out[3] = _mm512_unpackhi_epi64(t1, t3);
}

// Dct4PreTwiddle of eight groups i..i + 7: f holds words 2i..2i + 15 and b
// words n - 16 - 2i..n - 1 - 2i, both already shifted right by es; w points
// at the groups' 64 words of PreTwiddleAvx512. The results replace
// f and b in place.
inline void PreTwiddlePair16(__m512i* front, __m512i* back, const int32_t* w) {
    const __m512i f = *front;
    const __m512i r = Reverse(*back);                                                 // y0, y1 of i..i+7
    const __m512i p = _mm512_mask_blend_epi32(kOdd, f, _mm512_slli_epi64(r, 32));  // (x0, y0)
    const __m512i q = _mm512_mask_blend_epi32(kOdd, _mm512_srli_epi64(r, 32), f);  // (y1, x1)
    const __m512i zp = MulHighPairs16(Load(w + 16), _mm512_add_epi32(p, SwapPairs(p)));
    *front = _mm512_add_epi32(MulHigh16(Load(w), p), Negate(zp, kOdd));
    const __m512i zq = MulHighPairs16(Load(w + 48), _mm512_add_epi32(q, SwapPairs(q)));
    *back = ReversePairs(_mm512_add_epi32(MulHigh16(Load(w + 32), q), Negate(zq, kOdd)));
}

// StoreShifted of dct4.cpp: v << es saturated into [-2^30, 2^30 - 1], es 1..5.
inline __m512i StoreShifted16(__m512i v, int es) {
    const __m128i count = _mm_cvtsi32_si128(es);
    const __m512i sign = _mm512_srai_epi32(v, 31);
    const __mmask16 fits = _mm512_cmpeq_epi32_mask(sign, _mm512_sra_epi32(v, _mm_cvtsi32_si128(30 - es)));
    const __m512i saturated = _mm512_xor_si512(sign, _mm512_set1_epi32(0x3FFFFFFF));
    return _mm512_mask_blend_epi32(fits, saturated, _mm512_sll_epi32(v, count));
}

// Dct4PostTwiddle of sixteen values lane by lane on separate parts, ai
// already negated for the back half: p = mh(c - 2s, ar) + z, r = z - mh(c,
// ai), z = mh(s, ar + ai), t holding [c - 2s], [c], [s]; both saturated by
// es when es is not 0 (OneOn: MulHighTable16).
template <int OneOn = 0>
[[gnu::always_inline]] inline void PostTwiddleSplit16(__m512i ar, __m512i ai, const int32_t* t, int es,
                                                      __m512i* p, __m512i* r) {
    const __m512i z = MulHighTable16<OneOn>(t + 32, Add(ar, ai));
    *p = Add(MulHighTable16<OneOn>(t, ar), z);
    *r = Sub(z, MulHighTable16<OneOn>(t + 16, ai));
    if (es != 0) {
        *p = StoreShifted16(*p, es);
        *r = StoreShifted16(*r, es);
    }
}

// Dct4PostTwiddle of the values i..i + 7 (a, words 2i..2i + 15 of the FFT
// output) and n/2 - 8 - i..n/2 - 1 - i (b, words n - 16 - 2i..n - 1 - 2i);
// p points at their 64 words of PostTwiddleAvx512. The results replace a (words 2i..) and
// b (words n - 16 - 2i..), saturated by es when es is not 0.
inline void PostTwiddlePair16(__m512i* front, __m512i* back, const int32_t* p, int es) {
    const __m512i a = *front;
    const __m512i b = Negate(ReversePairs(*back), kOdd);  // (ar2, ai2)
    const __m512i za = MulHighPairs16(Load(p + 16), _mm512_add_epi32(a, SwapPairs(a)));
    const __m512i va = _mm512_add_epi32(Negate(MulHigh16(Load(p), a), kOdd), za);
    const __m512i zb = MulHighPairs16(Load(p + 48), _mm512_add_epi32(b, SwapPairs(b)));
    const __m512i vb = _mm512_add_epi32(Negate(MulHigh16(Load(p + 32), b), kOdd), zb);
    // Front pair i: (va.re, vb.re); back pair (n - 2 - 2i, n - 1 - 2i): (vb.im, va.im).
    __m512i outFront = _mm512_mask_blend_epi32(kOdd, va, _mm512_slli_epi64(vb, 32));
    __m512i outBack = _mm512_mask_blend_epi32(kOdd, _mm512_srli_epi64(vb, 32), va);
    if (es != 0) {
        outFront = StoreShifted16(outFront, es);
        outBack = StoreShifted16(outBack, es);
    }
    *front = outFront;
    *back = ReversePairs(outBack);
}

// ToPcm of windowing.cpp, (overlap + z + 4) >> 3, before the clip.
inline __m512i Sum16(__m512i overlap, __m512i z) {
    return _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(overlap, z), _mm512_set1_epi32(4)), 3);
}

// Clips the sixteen sums of n0..n0 + 15 to 16 bits and writes them to
// out[n * stride]; with stride 2 only the channel's own words are stored.
inline void StorePcm16(int16_t* out, int n0, int stride, __m512i v) {
    const __m256i pcm = _mm512_cvtsepi32_epi16(v);
    if (stride == 1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n0), pcm);
        return;
    }
    _mm512_mask_storeu_epi16(out + 2 * n0, 0x55555555u, _mm512_cvtepu16_epi32(pcm));
}

// Dct4's input shift for a guard-bit count (0 on the plain path, at most 5).
inline int InputShift(int guardBits) {
    if (guardBits >= 4) return 0;
    return guardBits < -1 ? 5 : 4 - guardBits;
}

// Dct4Short16Split: the 128-point DCT-IV of one short block in registers up
// to its output words, its FFT on separate real and imaginary vectors of
// sixteen values (no interleaving between the pre-twiddle and the
// post-twiddle's output):
// - the pre-twiddle yields the rows of the first pass (values 16 rev2(r) + m
//   in lane m), whose butterflies give slot s of group q = rev4(m) (complex
//   value 4q + s) in lane m of S[s];
// - span 4: leg l of butterfly (b, j), complex value 16b + j + 4l, is
//   quarter rev2(l), lane rev2(b) of S[j]; regrouped by quarters, L[l] has
//   it at lane 4j + rev2(b), and the butterflies' outputs Y[l] keep it;
// - span 16: leg b of butterfly j + 4l is word rev2(b) of quarter j of
//   Y[l]; transposed within the quarters (Y[l] as the transpose's row
//   rev2(l)), M[b] has it at lane 4j + rev2(l), and the outputs Z[v] hold
//   FFT output value j + 4l + 16v at lane 4j + rev2(l) (the values of l = 0,
//   1 in the even lanes, of l = 2, 3 in the odd ones: each output vector of
//   a block then takes its words from the even lanes of one post-twiddle
//   result and the odd lanes of another, see Dct4ShortBackProducts);
// - the post-twiddle runs lane by lane (values m >= 32, Z[2] and Z[3], are
//   the back halves: imaginary part negated, results swapped).
// even[v] and odd[v] receive the output words 2m and 127 - 2m of the values
// m = 16v + j + 4l at lane 4j + rev2(l). The block (its 128 words shifted right
// by es as Dct4 does) is read once and not written.
//
// It runs in two halves, which a caller may interleave with another block's:
// Dct4ShortFront up to the span-4 butterflies' outputs Y[0..3] in y,
// Dct4ShortBack (or Dct4ShortBackProducts) from there to the output.
[[gnu::always_inline]] inline void Dct4ShortFront(const int32_t* block, int es, Split16* y) {
    const __m128i count = _mm_cvtsi32_si128(es);
    __m512i v[8];
    for (int k = 0; k < 8; ++k) v[k] = Load(block + 16 * k);
    // The plain path (most blocks) skips the eight shifts by 0.
    if (es != 0) {
        for (int k = 0; k < 8; ++k) v[k] = _mm512_sra_epi32(v[k], count);
    }
    __m512i cr[4], ci[4];
    PreTwiddleShortRow(v, 0, &cr[0], &ci[0]);
    PreTwiddleShortRow(v, 2, &cr[1], &ci[1]);
    PreTwiddleShortRow(v, 1, &cr[2], &ci[2]);
    PreTwiddleShortRow(v, 3, &cr[3], &ci[3]);

    // First pass (FftFirstPassRadix4): slots 0..3 of the sixteen groups.
    __m512i sr[4], si[4];
    {
        __m512i rows[8];
        FirstPassRadix4Slots(cr, ci, rows);
        for (int slot = 0; slot < 4; ++slot) {
            sr[slot] = rows[2 * slot];
            si[slot] = rows[2 * slot + 1];
        }
    }

    // Span 4: L[l] = quarters rev2(l) of S[0..3].
    const int32_t* table = ShortSplitAvx512;
    Split16 legs[4];
    {
        __m512i qr[4], qi[4];
        TransposeQuarters(sr, qr);
        TransposeQuarters(si, qi);
        static constexpr int kRev2[4] = {0, 2, 1, 3};
        for (int l = 0; l < 4; ++l) legs[l] = {qr[kRev2[l]], qi[kRev2[l]]};
    }
    ButterflySplit16<kShortSplitOneOn>(legs, table, y);
}

// The span-16 butterflies on Dct4ShortFront's y: z[v] receives Z[v].
[[gnu::always_inline]] inline void Dct4ShortSpan16(const Split16* y, Split16* z) {
    const int32_t* table = ShortSplitAvx512;
    Split16 legs[4];

    // Span 16: M[b] = word rev2(b) of every quarter of Y[0..3], Y[l] at
    // position rev2(l) of the quarters.
    {
        const __m512i yr[4] = {y[0].Re, y[2].Re, y[1].Re, y[3].Re};
        const __m512i yi[4] = {y[0].Im, y[2].Im, y[1].Im, y[3].Im};
        __m512i wr[4], wi[4];
        TransposeWords(yr, wr);
        TransposeWords(yi, wi);
        static constexpr int kRev2[4] = {0, 2, 1, 3};
        for (int b = 0; b < 4; ++b) legs[b] = {wr[kRev2[b]], wi[kRev2[b]]};
    }
    ButterflySplit16<kShortSplitOneOn>(legs, table + 144, z);
}

// The span-16 butterflies and the post-twiddle on Dct4ShortFront's y.
[[gnu::always_inline]] inline void Dct4ShortBack(const Split16* y, int es, __m512i* even, __m512i* odd) {
    Split16 z[4];
    Dct4ShortSpan16(y, z);
    const int32_t* post = ShortSplitAvx512 + 288;
    for (int vq = 0; vq < 4; ++vq) {
        const __m512i ar = z[vq].Re;
        const __m512i ai = vq < 2 ? z[vq].Im : Sub(_mm512_setzero_si512(), z[vq].Im);
        __m512i p, r;
        PostTwiddleSplit16<kShortSplitOneOn>(ar, ai, post + 48 * vq, es, &p, &r);
        even[vq] = vq < 2 ? p : r;
        odd[vq] = vq < 2 ? r : p;
    }
}

// Both halves of one block.
[[gnu::always_inline]] inline void Dct4Short16Split(const int32_t* block, int es, __m512i* even, __m512i* odd) {
    Split16 y[4];
    Dct4ShortFront(block, es, y);
    Dct4ShortBack(y, es, even, odd);
}

// The lane of Dct4Short16Split's output value m within its vector m / 16:
// value j + 4l + 16v at lane 4j + rev2(l).
constexpr int ShortValueLane(int m) {
    const int r = m % 16;
    return 4 * (r % 4) + (r / 4 == 1 ? 2 : r / 4 == 2 ? 1 : r / 4);
}

// The picks that interleave Dct4Short16Split's output: pick m of even[v]
// (first source) and odd[3 - v] (second) is the output words 16k..16k + 15,
// k = 2v + m; words 16k + 2t are the value 8k + t of even[v], words 16k +
// 2t + 1 the value 63 - 8k - t of odd[3 - v] (its value 15 - 8m - t within
// the vector). The same picks of odd[v] and even[3 - v] give those words of
// the mirrored block (word 127 - n in lane order of n). For m = 0 the first
// source's lanes are all even and the second's odd, for m = 1 the other
// way round. With highWords every index is made odd: the same words picked
// from the high words of vectors of 64-bit products (lane L's high word is
// word L | 1).
struct ShortPickTable {
    alignas(64) int32_t Index[4][16];
};
constexpr ShortPickTable MakeShortPicks() {
    ShortPickTable p{};
    for (int row = 0; row < 4; ++row) {
        const int m = row % 2, high = row / 2;
        for (int t = 0; t < 8; ++t) {
            p.Index[row][2 * t] = ShortValueLane(8 * m + t) | high;
            p.Index[row][2 * t + 1] = (16 + ShortValueLane(15 - 8 * m - t)) | high;
        }
    }
    return p;
}
inline __m512i ShortOutputPick(int m, bool highWords = false) {
    static constexpr ShortPickTable kPicks = MakeShortPicks();
    return _mm512_load_si512(kPicks.Index[m + (highWords ? 2 : 0)]);
}

// The span-16 butterflies and the post-twiddle on Dct4ShortFront's y for a
// block that needs no output shift (es 0), its output words windowed by the
// caller: rise[g] receives
// the words 64 + 16g.., fall[g] the words 63 - 16g.. in reverse. The
// post-twiddle's p and r stay two vectors of 64-bit products each (the even
// lanes' and the odd lanes' high words, sums taken on the high words), and
// each output vector is one vpermt2d of the high words of two of them:
// ShortOutputPick with every index made odd (lane L's high word is word
// L | 1 of its product vector), from the even lanes' products of one result
// and the odd lanes' of the other (ShortValueLane). No merge of the
// post-twiddle.
[[gnu::always_inline]] inline void Dct4ShortBackProducts(const Split16* y, __m512i* rise, __m512i* fall) {
    Split16 z[4];
    Dct4ShortSpan16(y, z);
    const int32_t* post = ShortSplitAvx512 + 288;
    constexpr int kOn = kShortSplitOneOn;
    // Dct4ShortBack's even[v] is p[v] for v < 2 and r[v] from 2, odd[v] the
    // other: rise[g] is pick g % 2 of even[2 + g / 2] and odd[1 - g / 2],
    // fall[g] of odd[2 + g / 2] and even[1 - g / 2]. Z[2] and Z[1] give the
    // output vectors g = 0, 1, then Z[3] and Z[0] those of g = 2, 3, which
    // keeps eight product vectors live at a time.
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        // p[k] and r[k] of Z[a] (k = 0) and Z[b] (k = 1), the products of the
        // even lanes in [.][0], of the odd lanes in [.][1].
        const int a = 2 + h, b = 1 - h;
        __m512i p[2][2], r[2][2];
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const int v = k == 0 ? a : b;
            const int32_t* t = post + 48 * v;
            const __m512i ar = z[v].Re;
            const __m512i ai = v < 2 ? z[v].Im : Sub(_mm512_setzero_si512(), z[v].Im);
            const __m512i aro = OddWords(ar), aio = OddWords(ai);
            const __m512i ze = _mm512_mul_epi32(Load(t + 32), Add(ar, ai));
            const __m512i zo = _mm512_mul_epi32(Load(t + 32 + kOn), Add(aro, aio));
            p[k][0] = Add(_mm512_mul_epi32(Load(t), ar), ze);
            p[k][1] = Add(_mm512_mul_epi32(Load(t + kOn), aro), zo);
            r[k][0] = Sub(ze, _mm512_mul_epi32(Load(t + 16), ai));
            r[k][1] = Sub(zo, _mm512_mul_epi32(Load(t + 16 + kOn), aio));
        }
#pragma GCC unroll 2
        for (int m = 0; m < 2; ++m) {
            const __m512i pick = ShortOutputPick(m, true);
            rise[2 * h + m] = _mm512_permutex2var_epi32(r[0][m], pick, r[1][1 - m]);
            fall[2 * h + m] = _mm512_permutex2var_epi32(p[0][m], pick, p[1][1 - m]);
        }
    }
}


}  // namespace
}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_SYNTHESIS_AVX512_KERNELS_H

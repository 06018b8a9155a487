// InverseQuantizeWindow and InverseQuantizeWindowMidSide on sixteen lanes.
// For a scale factor of 0..255 the magnitudes of |q| <= 15 of the band's row
// of QuantizedValueRows (the high words of its entries 16..31) sit in one
// register, so one vpermd by |q| converts sixteen lines; the sign comes back
// by a masked negate (-y for q < 0, as the scalar code does), and the OR of
// the magnitudes is taken before it. Lines of 16..63 and 64..16383 take the
// arithmetic of inverse_quant_avx2.cpp on sixteen lanes in the same loop. A
// band of 4, 8 or 12 lines (and the tail of any other width) is loaded under
// a lane mask, the masked-off lanes read as 0, whose value is 0. Sixteen
// lines holding a larger magnitude (only a damaged escape gives one) go to
// InverseQuantizeBandAvx2 (each line is converted on its own, so a part of a
// band gives the words and the OR of those lines), as does a whole band of
// a scale factor outside 0..255. Bands of codebook 11 take a copy of the
// loop that converts 16..63 on every vector; the others (|q| <= 12, plus a
// pulse's amplitude) a copy that only tests for such lines and hands the
// rest of the band to the first one when it meets one. Where a band is not
// summed with M/S, its lines above 63 are gathered (LargeLanes) and taken
// through the polynomial sixteen at a time after the window's bands.
// InverseQuantizeBandAvx512 and InverseQuantizeBandsAvx512, the band and
// run routines of the fused eight-short path, convert a band of 4 to 16
// lines per vector by its row, 16..63 in the loop; a vector with a line
// above 63 hands the rest of the band (or run) to a copy out of line, so
// that the common bands pay no stack frame.
#include "spectral/inverse_quant_avx512.h"

#include "spectral/inverse_quant.h"
#include "spectral/inverse_quant_avx2.h"
#include "spectral/joint_stereo_avx2.h"

#if FIXAAC_HAVE_AVX512_CODE

#include "simd/avx512_target.h"
FIXAAC_AVX512_BEGIN

#include "simd/avx512_ops.h"

namespace fixaac {
namespace {

// The loops' constants, made once per window and hidden from the compiler
// by an empty asm, so that the loops read them from a register or the stack:
// it would otherwise rebuild each broadcast (a move and a vpbroadcastd) on
// every vector.
struct Constants {
    __m512i C15;
    __m512i C16;
    __m512i C31;
    __m512i C63;
    __m512i C16383;
    __m512i Max;
    __m512i InvSqrt2;
    __m512i C140;
    __m512i C157;
    __m512i Large;
};

inline Constants MakeConstants() {
    Constants k{_mm512_set1_epi32(15),         _mm512_set1_epi32(16),         _mm512_set1_epi32(31),
                _mm512_set1_epi32(63),         _mm512_set1_epi32(16383),      _mm512_set1_epi32(0x7FFFFFFF),
                _mm512_set1_epi32(0x5A82799A), _mm512_set1_epi32(140),        _mm512_set1_epi32(157),
                _mm512_set1_epi32(static_cast<int32_t>(0xC0000000u))};
    __asm__("" : "+v"(k.C15), "+v"(k.C16), "+v"(k.C31), "+v"(k.C63), "+v"(k.C16383), "+v"(k.Max),
                 "+v"(k.InvSqrt2), "+v"(k.C140), "+v"(k.C157), "+v"(k.Large));
    return k;
}

inline __mmask16 Lanes(int n) { return n >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << n) - 1); }

// ApplyShift of inverse_quant.cpp in every lane, for non-negative v: right
// by min(r, 31) for r > 0, else left by min(-r, 31) saturated at 2^31 - 1.
inline __m512i ApplyShift16(__m512i v, __m512i r, const Constants& k) {
    const __m512i c31 = k.C31;
    const __m512i max = k.Max;
    const __m512i right = _mm512_srav_epi32(v, _mm512_min_epi32(r, c31));
    const __m512i s = _mm512_min_epi32(_mm512_sub_epi32(_mm512_setzero_si512(), r), c31);
    const __m512i left = _mm512_mask_mov_epi32(_mm512_sllv_epi32(v, s),
                                               _mm512_cmpgt_epi32_mask(v, _mm512_srlv_epi32(max, s)), max);
    return _mm512_mask_mov_epi32(left, _mm512_cmpgt_epi32_mask(r, _mm512_setzero_si512()), right);
}

// FourThirdsLarge and its final ApplyShift of inverse_quant.cpp for
// 64 <= a <= 16383 in every lane (other lanes give values that are not
// used), as FourThirdsLarge8 of inverse_quant_avx2.cpp computes them.
inline __m512i FourThirdsLarge16(__m512i a, __m512i gain, __m512i shiftBase, const Constants& k) {
    // a << 17 normalised into [2^30, 2^31) by n = 13 - floor(log2 a) more
    // shifts: the float of a (exact below 2^24) has the exponent field
    // floor(log2 a) + 127.
    const __m512i exponent = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(a)), 23);
    const __m512i n = _mm512_sub_epi32(k.C140, exponent);
    const __m512i x = _mm512_sllv_epi32(a, _mm512_sub_epi32(k.C157, exponent));
    const __mmask16 lowerHalf = _mm512_cmplt_epi32_mask(x, k.InvSqrt2);  // x < 1/sqrt 2
    __m512i y = _mm512_mask_blend_epi32(lowerHalf, _mm512_set1_epi32(FourThirdsPolyB[0]),
                                        _mm512_set1_epi32(FourThirdsPolyA[0]));
    for (int i = 1; i <= 4; ++i) {
        const __m512i c = _mm512_mask_blend_epi32(lowerHalf, _mm512_set1_epi32(FourThirdsPolyB[i]),
                                                  _mm512_set1_epi32(FourThirdsPolyA[i]));
        y = _mm512_add_epi32(MulHigh16(y, x), c);  // x^(4/3), Q29
    }
    // n <= 7: only the low eight lanes of the tables are looked up.
    y = MulHigh16(y, _mm512_permutexvar_epi32(n, _mm512_zextsi256_si512(Load8(FourThirdsOctaveGain))));  // Q28
    y = _mm512_slli_epi32(y, 3);                                                                       // Q31
    y = MulHigh16(y, gain);                                                                            // Q29
    const __m512i octaveShift = _mm512_zextsi256_si512(Load8(FourThirdsOctaveShift));
    const __m512i r = _mm512_sub_epi32(shiftBase, _mm512_permutexvar_epi32(n, octaveShift));
    return ApplyShift16(y, r, k);
}

// y with the lanes of above15 (16 <= a <= 16383) replaced by their values:
// 16..63 mh(FourThirdsMid[a - 16], QuarterStepGain[k]) (Q21) shifted by
// 21 - e (entries 32..47 from the third vector), larger ones by the
// polynomial unless kDeferLarge (then they hold values that are not used).
template <bool kDeferLarge>
inline __m512i ValuesAbove15(__m512i a, __m512i y, __mmask16 above15, int s0, const Constants& k) {
    const int e = (s0 >> 2) + 5;
    const __m512i gain = _mm512_set1_epi32(QuarterStepGain[s0 & 3]);
    const __m512i t = _mm512_sub_epi32(a, k.C16);
    const __m512i entry = _mm512_mask_permutexvar_epi32(
        _mm512_permutex2var_epi32(Load(FourThirdsMid), t, Load(FourThirdsMid + 16)),
        _mm512_cmpgt_epu32_mask(t, k.C31), t, Load(FourThirdsMid + 32));
    const __m512i v = MulHigh16(entry, gain);
    // To the right, at least 32 gives 0 as the cap at 31 does for a
    // non-negative value.
    const __m512i mid = 21 - e > 0 ? _mm512_srl_epi32(v, _mm_cvtsi32_si128(21 - e))
                                   : ApplyShift16(v, _mm512_set1_epi32(21 - e), k);
    y = _mm512_mask_mov_epi32(y, above15, mid);
    if constexpr (kDeferLarge) return y;
    const __mmask16 large = _mm512_cmpgt_epu32_mask(a, k.C63);
    if (large != 0) y = _mm512_mask_mov_epi32(y, large, FourThirdsLarge16(a, gain, _mm512_set1_epi32(24 - e), k));
    return y;
}

// The lines of 64..16383 of a window's codebook 11 bands that are not
// summed with M/S, gathered as the bands are converted and converted after
// them sixteen at a time: on the bench streams they are one to three lines
// of the vectors that hold any (voice48m 11.5 lines in 5.8 vectors of a
// window, music44s320 49.6 in 14.6), and a branch per vector on them was
// mispredicted about half the time. Holds the signed values, their
// positions in the window and their scale factors.
struct LargeLanes {
    static constexpr int kCapacity = 128;
    int32_t* Window;
    int Count;
    alignas(64) int32_t Q[kCapacity + 16];
    alignas(64) int32_t Position[kCapacity + 16];
    alignas(64) int32_t Sf[kCapacity + 16];
};

// Converts the gathered lines into the window, empties the list and
// returns the OR of their magnitudes.
__attribute__((noinline)) uint32_t ConvertLargeLanes(LargeLanes* list, const Constants& k) {
    const __m512i quarterStepGain = _mm512_maskz_loadu_epi32(0xF, QuarterStepGain);
    __m512i magnitudeOr = _mm512_setzero_si512();
    for (int i = 0; i < list->Count; i += 16) {
        const __mmask16 lanes = Lanes(list->Count - i);
        const __m512i q = _mm512_maskz_loadu_epi32(lanes, list->Q + i);
        // Lanes past the count: a = 64, scale factor 100, values unused.
        const __m512i a = _mm512_mask_abs_epi32(_mm512_set1_epi32(64), lanes, q);
        const __m512i s0 = _mm512_sub_epi32(_mm512_mask_loadu_epi32(_mm512_set1_epi32(100), lanes, list->Sf + i),
                                            _mm512_set1_epi32(100));
        const __m512i gain = _mm512_permutexvar_epi32(_mm512_and_si512(s0, _mm512_set1_epi32(3)), quarterStepGain);
        // 24 - e, e = floor((sf - 100) / 4) + 5.
        const __m512i shiftBase = _mm512_sub_epi32(_mm512_set1_epi32(19), _mm512_srai_epi32(s0, 2));
        const __m512i y = _mm512_maskz_mov_epi32(lanes, FourThirdsLarge16(a, gain, shiftBase, k));
        magnitudeOr = _mm512_or_si512(magnitudeOr, y);
        const __m512i signedY = _mm512_mask_sub_epi32(y, _mm512_movepi32_mask(q), _mm512_setzero_si512(), y);
        _mm512_mask_i32scatter_epi32(list->Window, lanes, Load(list->Position + i), signedY, 4);
    }
    list->Count = 0;
    return static_cast<uint32_t>(_mm512_reduce_or_epi32(magnitudeOr));
}

// The rare paths, out of the loops so that their calls do not keep the
// loops' vector accumulators in memory: a damaged escape (a magnitude above
// 16383), and M/S lines with an input of 2^30 or more in magnitude.
__attribute__((noinline, cold)) uint32_t DamagedLines(int32_t* p, int n, int16_t sf) {
    return InverseQuantizeBandAvx2(p, n, sf);
}
__attribute__((noinline, cold)) void LargeMidSideLines(int32_t* l, int32_t* r, int n, uint32_t* leftOr,
                                                       uint32_t* rightOr) {
    MidSideLines(l, r, n, leftOr, rightOr);
}

// The band's magnitudes of |q| = 0..15: the high words of the row's
// entries 16..31.
inline __m512i RowTable(int sf) {
    const int32_t* row = reinterpret_cast<const int32_t*>(QuantizedValueRows[sf]);
    const __m512i highWords = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    return _mm512_permutex2var_epi32(Load(row + 32), highWords, Load(row + 48));
}

// The first min(n, 16) lanes of v stored at p: whole vectors and groups of
// four lines (the band widths) by plain stores, which on some processors
// cost less than a store under a mask; other tails under the mask.
inline void StoreLanes(int32_t* p, int n, __mmask16 lanes, __m512i v) {
    if (n >= 16) {
        Store(p, v);
    } else if (n == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(v));
    } else if (n == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_castsi512_si128(v));
    } else if (n == 12) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm512_extracti32x4_epi32(v, 2));
    } else {
        _mm512_mask_storeu_epi32(p, lanes, v);
    }
}

// The ORs of the M/S sums (left) and differences (right) written by a
// window: vector lanes and the words of the scalar routines.
struct MidSideOrs {
    __m512i Left;
    __m512i Right;
    uint32_t ScalarLeft;
    uint32_t ScalarRight;
};

// The band of width > 0 lines at p with its scale factor; with kMidSide
// summed with the left channel's lines at left as MidSideLinesAvx2 does:
// l + r and l - r where every input of the sixteen lines lies below 2^30 in
// magnitude, else the scalar routine for them. Vector magnitudes go into
// *magnitudeOr, the returned OR is that of the lines converted by the AVX2
// routine.
//
// kEscape is set for the bands of codebook 11: a third of their vectors on
// the bench streams hold magnitudes of 16..63 and another third larger ones,
// so a branch on whether a vector holds any above 15 is mispredicted there
// and they take the 16..63 lookup on every vector. The lines of bands of
// codebooks 1..10 lie within 12 (a pulse adds up to 15 to a few), so their
// branch, in a copy of the loop of its own, is all but never taken.
// With kDefer (not with kMidSide) the lines above 63 go to *list.
template <bool kMidSide, bool kEscape, bool kDefer>
__attribute__((always_inline)) inline uint32_t Band(int32_t* p, int width, int16_t sf, __m512i* magnitudeOr,
                                                    int32_t* left, MidSideOrs* ms, LargeLanes* list,
                                                    const Constants& k) {
    static_assert(!(kMidSide && kDefer), "M/S lines are summed as they are converted");
    if (static_cast<uint16_t>(sf) > 255) [[unlikely]] {
        const uint32_t o = InverseQuantizeBandAvx2(p, width, sf);
        if constexpr (kMidSide) MidSideLinesAvx2(left, p, width, &ms->ScalarLeft, &ms->ScalarRight);
        return o;
    }
    const __m512i table = RowTable(sf);
    const int s0 = sf - 100;
    const __m512i c15 = k.C15;
    uint32_t scalarOr = 0;
    __m512i m = *magnitudeOr;
    for (int i = 0; i < width; i += 16) {
        const int n = width - i;
        const __mmask16 lanes = Lanes(n);
        const __m512i q = _mm512_maskz_loadu_epi32(lanes, p + i);
        // |-2^31| stays 2^31 unsigned, above 15 and 63.
        const __m512i a = _mm512_abs_epi32(q);
        const __mmask16 above15 = _mm512_cmpgt_epu32_mask(a, c15);
        __m512i y = _mm512_permutexvar_epi32(a, table);
        if (!kEscape && above15 != 0) [[unlikely]] {
            // The rest of the band by the loop of codebook 11, whose set-up
            // the common bands then do not pay.
            *magnitudeOr = m;
            int32_t* const restLeft = kMidSide ? left + i : nullptr;
            return scalarOr | Band<kMidSide, true, kDefer>(p + i, n, sf, magnitudeOr, restLeft, ms, list, k);
        }
        bool converted = true;
        __mmask16 deferred = 0;
        if (kEscape) {
            if (_mm512_cmpgt_epu32_mask(a, k.C16383) == 0) {
                y = ValuesAbove15<kDefer>(a, y, above15, s0, k);
                if constexpr (kDefer) {
                    // Full only in windows of many large lines (music44s320 averages 50).
                    if (list->Count > LargeLanes::kCapacity - 16) [[unlikely]]
                        scalarOr |= ConvertLargeLanes(list, k);
                    deferred = _mm512_cmpgt_epu32_mask(a, k.C63);
                    const int c = list->Count;
                    const int at = static_cast<int>(p + i - list->Window);
                    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
                    Store(list->Q + c, _mm512_maskz_compress_epi32(deferred, q));
                    Store(list->Position + c,
                          _mm512_maskz_compress_epi32(deferred, _mm512_add_epi32(iota, _mm512_set1_epi32(at))));
                    Store(list->Sf + c, _mm512_set1_epi32(sf));
                    list->Count = c + __builtin_popcount(deferred);
                }
            } else {
                scalarOr |= DamagedLines(p + i, n < 16 ? n : 16, sf);
                converted = false;
            }
        }
        if (converted) {
            // The deferred lines hold values that are not used yet.
            m = _mm512_mask_or_epi32(m, static_cast<__mmask16>(~deferred), m, y);
            y = _mm512_mask_sub_epi32(y, _mm512_movepi32_mask(q), _mm512_setzero_si512(), y);
            if constexpr (!kMidSide) {
                StoreLanes(p + i, n, lanes, y);
                continue;
            }
        } else {
            if constexpr (!kMidSide) continue;
            y = _mm512_maskz_loadu_epi32(lanes, p + i);
        }
        if constexpr (kMidSide) {
            const __m512i l = _mm512_maskz_loadu_epi32(lanes, left + i);
            const __m512i mag = _mm512_or_si512(_mm512_abs_epi32(l), _mm512_abs_epi32(y));
            // |x| of -2^31 stays -2^31, which has the bits of 0xC0000000 too.
            if (_mm512_test_epi32_mask(mag, k.Large) != 0) {
                StoreLanes(p + i, n, lanes, y);
                LargeMidSideLines(left + i, p + i, n < 16 ? n : 16, &ms->ScalarLeft, &ms->ScalarRight);
                continue;
            }
            const __m512i sum = _mm512_add_epi32(l, y);
            const __m512i difference = _mm512_sub_epi32(l, y);
            StoreLanes(left + i, n, lanes, sum);
            StoreLanes(p + i, n, lanes, difference);
            ms->Left = _mm512_or_si512(ms->Left, _mm512_abs_epi32(sum));
            ms->Right = _mm512_or_si512(ms->Right, _mm512_abs_epi32(difference));
        }
    }
    *magnitudeOr = m;
    return scalarOr;
}

inline uint32_t OrLanes16(__m512i v) { return static_cast<uint32_t>(_mm512_reduce_or_epi32(v)); }

// The constants of the short-band routines, not hidden from the compiler as
// MakeConstants does: a call converts one or a few vectors, so the compiler
// broadcasts only those the path taken needs.
inline Constants ShortConstants() {
    return Constants{_mm512_set1_epi32(15),         _mm512_set1_epi32(16),  _mm512_set1_epi32(31),
                     _mm512_set1_epi32(63),         _mm512_set1_epi32(16383), _mm512_set1_epi32(0x7FFFFFFF),
                     _mm512_set1_epi32(0x5A82799A), _mm512_set1_epi32(140), _mm512_set1_epi32(157),
                     _mm512_set1_epi32(static_cast<int32_t>(0xC0000000u))};
}

// The rest of a short band from the first vector holding a line above 63
// on: each vector through the 16..63 product and the polynomial, damaged
// escapes by the AVX2 routine. Out of line and reached by a tail call, so
// that the band routine needs no stack frame; orSoFar is the OR of the
// magnitudes before p.
__attribute__((noinline)) uint32_t ShortBandRest(int32_t* p, int count, int16_t sf, uint32_t orSoFar) {
    const Constants k = ShortConstants();
    const __m512i table = RowTable(sf);
    const int s0 = sf - 100;
    __m512i m = _mm512_setzero_si512();
    uint32_t scalarOr = orSoFar;
    for (int i = 0; i < count; i += 16) {
        const int n = count - i;
        const __mmask16 lanes = Lanes(n);
        const __m512i q = _mm512_maskz_loadu_epi32(lanes, p + i);
        const __m512i a = _mm512_abs_epi32(q);
        if (_mm512_cmpgt_epu32_mask(a, k.C16383) != 0) {
            scalarOr |= DamagedLines(p + i, n < 16 ? n : 16, sf);
            continue;
        }
        const __m512i y = ValuesAbove15<false>(a, _mm512_permutexvar_epi32(a, table),
                                               _mm512_cmpgt_epu32_mask(a, k.C15), s0, k);
        m = _mm512_or_si512(m, y);
        StoreLanes(p + i, n, lanes, _mm512_mask_sub_epi32(y, _mm512_movepi32_mask(q), _mm512_setzero_si512(), y));
    }
    return scalarOr | OrLanes16(m);
}

// The first min(n, 16) lines at p (n > 0) by the band's row in table (the
// magnitudes of |q| <= 15) and 16..63 by the FourThirdsMid product, taken
// on every vector (a branch on whether the vector holds such a line was
// mispredicted: the codebook 11 bands of short windows hold one about as
// often as not), the magnitudes ORed into *m; false, storing nothing, when
// a line lies above 63 (or is damaged), which the caller hands to
// ShortBandRest.
__attribute__((always_inline)) inline bool ShortVector(int32_t* p, int n, __m512i table, int s0, const Constants& k,
                                                       __m512i* m) {
    const __mmask16 lanes = Lanes(n);
    const __m512i q = _mm512_maskz_loadu_epi32(lanes, p);
    // |-2^31| stays 2^31 unsigned, above 15 and 63.
    const __m512i a = _mm512_abs_epi32(q);
    const __mmask16 above15 = _mm512_cmpgt_epu32_mask(a, k.C15);
    if (_mm512_cmpgt_epu32_mask(a, k.C63) != 0) [[unlikely]] return false;
    __m512i y = _mm512_permutexvar_epi32(a, table);
    // 16..63: mh(FourThirdsMid[a - 16], QuarterStepGain[k]) (Q21)
    // shifted by 21 - e (entries 32..47 from the third vector).
    const int e = (s0 >> 2) + 5;
    const __m512i t = _mm512_sub_epi32(a, k.C16);
    const __m512i entry = _mm512_mask_permutexvar_epi32(
        _mm512_permutex2var_epi32(Load(FourThirdsMid), t, Load(FourThirdsMid + 16)),
        _mm512_cmpgt_epu32_mask(t, k.C31), t, Load(FourThirdsMid + 32));
    const __m512i v = MulHigh16(entry, _mm512_set1_epi32(QuarterStepGain[s0 & 3]));
    const __m512i mid = 21 - e > 0 ? _mm512_srl_epi32(v, _mm_cvtsi32_si128(21 - e))
                                   : ApplyShift16(v, _mm512_set1_epi32(21 - e), k);
    y = _mm512_mask_mov_epi32(y, above15, mid);
    *m = _mm512_or_si512(*m, y);
    StoreLanes(p, n, lanes, _mm512_mask_sub_epi32(y, _mm512_movepi32_mask(q), _mm512_setzero_si512(), y));
    return true;
}

// The rest of a run from the line `done` of the band of *segment on (a
// scale factor outside 0..255, or a line above 63 met): that band by
// ShortBandRest or the AVX2 routine, the later ones by
// InverseQuantizeBandAvx512. Out of line, reached by a tail call.
__attribute__((noinline)) uint32_t ShortBandsRest(int32_t* p, int n, const DequantSegment* segment, int done,
                                                  uint32_t orSoFar) {
    const int16_t sf = segment->Sf;
    uint32_t o = orSoFar | (static_cast<uint16_t>(sf) > 255
                                ? InverseQuantizeBandAvx2(p, segment->Lines, sf)
                                : ShortBandRest(p + done, segment->Lines - done, sf, 0));
    n -= segment->Lines;
    p += segment->Lines;
    for (++segment; n > 0; n -= segment->Lines, p += segment->Lines, ++segment)
        o |= InverseQuantizeBandAvx512(p, segment->Lines, segment->Sf);
    return o;
}

}  // namespace

// The band's row in one register, sixteen lines per vector under a lane
// mask (a short band of 4, 8 or 12 lines is one vector), no scan of the
// band first and no test for an all-zero band: zeros convert to zeros.
// Lines of 16..63 by the FourThirdsMid product in the loop; a vector with a
// larger line hands the rest of the band to ShortBandRest by a tail call.
uint32_t InverseQuantizeBandAvx512(int32_t* coefficients, int count, int16_t sf) {
    if (count <= 0) return 0;
    if (static_cast<uint16_t>(sf) > 255) [[unlikely]] return InverseQuantizeBandAvx2(coefficients, count, sf);
    const Constants k = ShortConstants();
    const __m512i table = RowTable(sf);
    __m512i m = _mm512_setzero_si512();
    for (int i = 0; i < count; i += 16) {
        if (!ShortVector(coefficients + i, count - i, table, sf - 100, k, &m)) [[unlikely]]
            return ShortBandRest(coefficients + i, count - i, sf, OrLanes16(m));
    }
    return OrLanes16(m);
}

// InverseQuantizeBandAvx512's loop over the bands of the run, the table from
// the segment's row pointer, one OR reduction per run.
uint32_t InverseQuantizeBandsAvx512(int32_t* coefficients, int n, const DequantSegment* segment) {
    const Constants k = ShortConstants();
    const __m512i highWords = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    __m512i m = _mm512_setzero_si512();
    int32_t* p = coefficients;
    for (; n > 0; n -= segment->Lines, p += segment->Lines, ++segment) {
        const int count = segment->Lines;
        const int16_t sf = segment->Sf;
        if (static_cast<uint16_t>(sf) > 255) [[unlikely]] return ShortBandsRest(p, n, segment, 0, OrLanes16(m));
        const int32_t* row = reinterpret_cast<const int32_t*>(segment->Row);
        const __m512i table = _mm512_permutex2var_epi32(Load(row), highWords, Load(row + 16));
        for (int i = 0; i < count; i += 16) {
            if (!ShortVector(p + i, count - i, table, sf - 100, k, &m)) [[unlikely]]
                return ShortBandsRest(p, n, segment, i, OrLanes16(m));
        }
    }
    return OrLanes16(m);
}

uint32_t InverseQuantizeWindowAvx512(int32_t* window, const int16_t* offsets, int bands,
                                     const uint8_t* codebooks, const int16_t* scaleFactors,
                                     uint32_t* codebooksSeen) {
    const Constants k = MakeConstants();
    LargeLanes list;
    list.Window = window;
    list.Count = 0;
    __m512i magnitudeOr = _mm512_setzero_si512();
    uint32_t scalarOr = 0;
    uint32_t seen = 0;
    for (int sfb = 0; sfb < bands; ++sfb) {
        const int cb = codebooks[sfb];
        if (cb > ESC_HCB) {
            seen |= 1u << cb;
            continue;
        }
        const int start = offsets[sfb];
        const int width = offsets[sfb + 1] - start;
        if (width <= 0) continue;
        const int16_t sf = scaleFactors[sfb];
        scalarOr |= cb == ESC_HCB
                        ? Band<false, true, true>(window + start, width, sf, &magnitudeOr, nullptr, nullptr, &list, k)
                        : Band<false, false, true>(window + start, width, sf, &magnitudeOr, nullptr, nullptr, &list, k);
    }
    if (list.Count != 0) scalarOr |= ConvertLargeLanes(&list, k);
    *codebooksSeen = seen;
    return scalarOr | OrLanes16(magnitudeOr);
}

uint32_t InverseQuantizeWindowMidSideAvx512(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                            const uint8_t* codebooks, const int16_t* scaleFactors,
                                            uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                            uint32_t* codebooksSeen) {
    const Constants k = MakeConstants();
    LargeLanes list;
    list.Window = right;
    list.Count = 0;
    __m512i magnitudeOr = _mm512_setzero_si512();
    MidSideOrs ms{_mm512_setzero_si512(), _mm512_setzero_si512(), 0, 0};
    uint32_t scalarOr = 0;
    uint32_t seen = 0;
    for (int sfb = 0; sfb < bands; ++sfb) {
        const int cb = codebooks[sfb];
        const int start = offsets[sfb];
        const int width = offsets[sfb + 1] - start;
        const bool sum = ((midSideBands >> sfb) & 1) != 0;
        if (cb > ESC_HCB) {
            seen |= 1u << cb;
            // The lines of a reserved-codebook band are summed as they are;
            // noise and intensity bands take no M/S.
            if (cb == RESERVED_HCB && sum && width > 0)
                MidSideLinesAvx2(left + start, right + start, width, &ms.ScalarLeft, &ms.ScalarRight);
            continue;
        }
        if (width <= 0) continue;
        const int16_t sf = scaleFactors[sfb];
        int32_t* const p = right + start;
        if (cb == ESC_HCB) {
            scalarOr |= sum ? Band<true, true, false>(p, width, sf, &magnitudeOr, left + start, &ms, nullptr, k)
                            : Band<false, true, true>(p, width, sf, &magnitudeOr, nullptr, nullptr, &list, k);
        } else {
            scalarOr |= sum ? Band<true, false, false>(p, width, sf, &magnitudeOr, left + start, &ms, nullptr, k)
                            : Band<false, false, true>(p, width, sf, &magnitudeOr, nullptr, nullptr, &list, k);
        }
    }
    if (list.Count != 0) scalarOr |= ConvertLargeLanes(&list, k);
    *codebooksSeen = seen;
    *leftOr |= ms.ScalarLeft | OrLanes16(ms.Left);
    *rightOr |= ms.ScalarRight | OrLanes16(ms.Right);
    return scalarOr | OrLanes16(magnitudeOr);
}

}  // namespace fixaac

FIXAAC_AVX512_END

#else  // !FIXAAC_HAVE_AVX512_CODE

namespace fixaac {

// Never called (the level is at most SIMD_AVX2); they exist so that the
// tests link.
uint32_t InverseQuantizeBandAvx512(int32_t* coefficients, int count, int16_t sf) {
    return InverseQuantizeBandAvx2(coefficients, count, sf);
}

uint32_t InverseQuantizeBandsAvx512(int32_t* coefficients, int n, const DequantSegment* segment) {
    uint32_t o = 0;
    for (; n > 0; n -= segment->Lines, coefficients += segment->Lines, ++segment)
        o |= InverseQuantizeBandAvx2(coefficients, segment->Lines, segment->Sf);
    return o;
}

uint32_t InverseQuantizeWindowAvx512(int32_t* window, const int16_t* offsets, int bands,
                                     const uint8_t* codebooks, const int16_t* scaleFactors,
                                     uint32_t* codebooksSeen) {
    return InverseQuantizeWindowAvx2(window, offsets, bands, codebooks, scaleFactors, codebooksSeen);
}

uint32_t InverseQuantizeWindowMidSideAvx512(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                            const uint8_t* codebooks, const int16_t* scaleFactors,
                                            uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                            uint32_t* codebooksSeen) {
    return InverseQuantizeWindowMidSideAvx2(right, left, offsets, bands, codebooks, scaleFactors, midSideBands,
                                            leftOr, rightOr, codebooksSeen);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

// InverseQuantizeBand eight lines at a time, and InverseQuantizeWindow with
// that code inside its band loop. A band of whole groups of four lines (the
// widths of the band tables) is first scanned for the OR of its magnitudes,
// which chooses its paths once: every line with |q| <= 15 takes its value
// from a per-band table of 16 entries (the band's row of QuantizedValueRows,
// or for a scale factor outside 0..255 built as the scalar code builds its
// values: the |q| <= 3 entries from the Q28 row shifted by 28 - e, the
// others from the Q25 row shifted by 25 - e, right shifts capped at 31, left
// shifts saturating at 2^31 - 1), lines with 16 <= |q| <= 63 by the scalar
// code's product and shift with a FourThirdsMid entry picked from the
// table's six vectors, lines with 64 <= |q| <= 16383 by its polynomial steps
// lane by lane; a band holding a larger magnitude (only a damaged escape
// gives one) goes to the scalar routine, as does each group of lines of such
// a magnitude and each tail of fewer than 4 lines in a band of another
// width. The sign is restored as the scalar code does: -y for q < 0 (y is
// never negative).
#include "spectral/inverse_quant_avx2.h"

#include "spectral/inverse_quant.h"
#include "spectral/joint_stereo_avx2.h"

#if FIXAAC_HAVE_AVX2_CODE

#include "simd/avx2_target.h"
FIXAAC_AVX2_BEGIN

#include "simd/avx2_ops.h"

namespace fixaac {
namespace {

// ApplyShift of inverse_quant.cpp in every lane, for non-negative v: right
// by min(r, 31) for r > 0, else left by min(-r, 31) saturated at 2^31 - 1.
inline __m256i ApplyShift8(__m256i v, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c31 = _mm256_set1_epi32(31);
    const __m256i right = _mm256_srav_epi32(v, _mm256_min_epi32(r, c31));
    const __m256i s = _mm256_min_epi32(_mm256_sub_epi32(zero, r), c31);
    const __m256i limit = _mm256_srlv_epi32(_mm256_set1_epi32(0x7FFFFFFF), s);
    const __m256i left = _mm256_blendv_epi8(_mm256_sllv_epi32(v, s), _mm256_set1_epi32(0x7FFFFFFF),
                                            _mm256_cmpgt_epi32(v, limit));
    return _mm256_blendv_epi8(left, right, _mm256_cmpgt_epi32(r, zero));
}

// hi where the top bit of the lane's bitAtTop is set, else lo.
inline __m256i Pick(__m256i lo, __m256i hi, __m256i bitAtTop) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi),
                                                 _mm256_castsi256_ps(bitAtTop)));
}

// FourThirdsMid[index] in every lane with 0 <= index <= 47 (other lanes give
// values that are not used), from its six vectors: bits 0..2 of the index
// pick the lane, bits 3, 4 and 5 the vector. Unlike a gather, nothing
// outside the table is read whatever the index (the gather read up to 64 KiB
// past it for the lanes with |q| > 63).
inline __m256i MidEntries(__m256i index) {
    __m256i t[6];
    for (int j = 0; j < 6; ++j) t[j] = _mm256_permutevar8x32_epi32(Load(FourThirdsMid + 8 * j), index);
    const __m256i bit3 = _mm256_slli_epi32(index, 28);
    const __m256i bit4 = _mm256_slli_epi32(index, 27);
    const __m256i bit5 = _mm256_slli_epi32(index, 26);
    const __m256i low32 = Pick(Pick(t[0], t[1], bit3), Pick(t[2], t[3], bit3), bit4);
    return Pick(low32, Pick(t[4], t[5], bit3), bit5);
}

// FourThirdsLarge and its final ApplyShift of inverse_quant.cpp for
// 64 <= a <= 16383 in every lane (other lanes give values that are not
// used): a normalised into a Q31 fraction in [0.5, 1) by the scalar code's
// three steps, the polynomial of its half of the range, the octave gain and
// the quarter-step gain, then the shift by 24 - e - FourThirdsOctaveShift[n].
inline __m256i FourThirdsLarge8(__m256i a, __m256i gain, int shiftBase) {
    __m256i x = _mm256_slli_epi32(a, 17);
    __m256i n = _mm256_setzero_si256();
    const int steps[3] = {4, 2, 1};
    const int32_t limits[3] = {0x08000000, 0x20000000, 0x40000000};
    for (int t = 0; t < 3; ++t) {
        const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(limits[t]), x);
        x = _mm256_blendv_epi8(x, _mm256_sll_epi32(x, _mm_cvtsi32_si128(steps[t])), below);
        n = _mm256_add_epi32(n, _mm256_and_si256(below, _mm256_set1_epi32(steps[t])));
    }
    const __m256i lowerHalf = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x5A82799A), x);  // x < 1/sqrt 2
    __m256i y = _mm256_blendv_epi8(_mm256_set1_epi32(FourThirdsPolyB[0]),
                                   _mm256_set1_epi32(FourThirdsPolyA[0]), lowerHalf);
    for (int i = 1; i <= 4; ++i) {
        const __m256i c = _mm256_blendv_epi8(_mm256_set1_epi32(FourThirdsPolyB[i]),
                                             _mm256_set1_epi32(FourThirdsPolyA[i]), lowerHalf);
        y = _mm256_add_epi32(MulHigh8(y, x), c);  // x^(4/3), Q29
    }
    y = MulHigh8(y, _mm256_permutevar8x32_epi32(Load(FourThirdsOctaveGain), n));  // Q28
    y = _mm256_slli_epi32(y, 3);                                                    // Q31
    y = MulHigh8(y, gain);                                                          // Q29
    const __m256i r = _mm256_sub_epi32(_mm256_set1_epi32(shiftBase),
                                       _mm256_permutevar8x32_epi32(Load(FourThirdsOctaveShift), n));
    return ApplyShift8(y, r);
}

// The 16-entry table of a band for |q| <= 15, entries 0..7 and 8..15.
inline void SmallTable(int16_t sf, __m256i* tableLo, __m256i* tableHi) {
    const int s0 = sf - 100;
    const int k = s0 & 3;
    const int e = (s0 >> 2) + 5;
    // Entries 0..15: |q| = 0..3 from Q28 by 28 - e (all 0 when that exceeds
    // 31, which the cap reproduces: the row is non-negative), 4..15 from Q25.
    // Entry 0 of the row is 0, which every shift keeps.
    const int32_t* row = FourThirdsSmall[k];
    const __m256i rSmall = _mm256_add_epi32(_mm256_set1_epi32(25 - e),
                                            _mm256_setr_epi32(3, 3, 3, 3, 0, 0, 0, 0));
    if (25 - e > 0) {  // both shifts to the right (scale factors below 180): no saturation
        const __m256i c31 = _mm256_set1_epi32(31);
        *tableLo = _mm256_srav_epi32(Load(row), _mm256_min_epi32(rSmall, c31));
        *tableHi = _mm256_srav_epi32(Load(row + 8), _mm256_min_epi32(_mm256_set1_epi32(25 - e), c31));
    } else {
        *tableLo = ApplyShift8(Load(row), rSmall);
        *tableHi = ApplyShift8(Load(row + 8), _mm256_set1_epi32(25 - e));
    }
}

// A band of a width that is not a multiple of 4 (not in the band tables):
// the table, the mid and the polynomial paths tested per vector, the scalar
// routine for tails and damaged escapes.
__attribute__((noinline)) uint32_t GeneralBand(int32_t* coefficients, int count, int16_t sf) {
    const int s0 = sf - 100;
    const int k = s0 & 3;
    const int e = (s0 >> 2) + 5;
    __m256i tableLo, tableHi;
    SmallTable(sf, &tableLo, &tableHi);
    const __m256i c7 = _mm256_set1_epi32(7);
    const __m256i c15 = _mm256_set1_epi32(15);
    const __m256i c63 = _mm256_set1_epi32(63);
    const __m256i cPoly = _mm256_set1_epi32(16383);  // the largest |q| of the polynomial path
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i gain = _mm256_set1_epi32(QuarterStepGain[k]);
    const __m256i rMid = _mm256_set1_epi32(21 - e);

    __m256i magnitudeOr = _mm256_setzero_si256();
    uint32_t scalarOr = 0;
    // Band widths are multiples of 4: eight lines at a time, then four (the
    // upper lanes zero, which the table maps to 0).
    for (int i = 0; i < count;) {
        const int lines = count - i >= 8 ? 8 : (count - i >= 4 ? 4 : count - i);
        if (lines < 4) {
            scalarOr |= InverseQuantizeBand(coefficients + i, lines, sf);
            break;
        }
        const __m256i q =
            lines == 8 ? Load(coefficients + i)
                       : _mm256_inserti128_si256(_mm256_setzero_si256(),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                     coefficients + i)),
                                                 0);
        const __m256i a = _mm256_abs_epi32(q);  // -2^31 stays, and is above 16383 unsigned
        if (!_mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(a, cPoly), cPoly), ones)) {
            scalarOr |= InverseQuantizeBand(coefficients + i, lines, sf);  // damaged escapes
            i += lines;
            continue;
        }
        __m256i y = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(tableLo, a),
                                       _mm256_permutevar8x32_epi32(tableHi, a),
                                       _mm256_cmpgt_epi32(a, c7));
        const __m256i mid = _mm256_cmpgt_epi32(a, c15);
        if (!_mm256_testz_si256(mid, mid)) {
            // 16 <= |q| <= 63: mh(FourThirdsMid[|q| - 16], QuarterStepGain[k]) (Q21)
            // shifted by 21 - e.
            const __m256i v = MulHigh8(MidEntries(_mm256_sub_epi32(a, _mm256_set1_epi32(16))), gain);
            y = _mm256_blendv_epi8(y, ApplyShift8(v, rMid), mid);
            const __m256i large = _mm256_cmpgt_epi32(a, c63);
            if (!_mm256_testz_si256(large, large)) {
                y = _mm256_blendv_epi8(y, FourThirdsLarge8(a, gain, 24 - e), large);
            }
        }
        magnitudeOr = _mm256_or_si256(magnitudeOr, y);
        const __m256i out = _mm256_sign_epi32(y, q);  // q = 0 gives y = 0 anyway
        if (lines == 8) {
            Store(coefficients + i, out);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(coefficients + i),
                             _mm256_castsi256_si128(out));
        }
        i += lines;
    }
    return scalarOr | OrLanes(magnitudeOr);
}

// The low words of the eight 64-bit entries of a and b, in order:
// shuffle_ps takes words 0 and 2 of each 128-bit half of both (pairs of
// entries from each), permute4x64 puts the pairs back in order.
inline __m256i LowWords(__m256i a, __m256i b) {
    const __m256 w = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(w), 0xD8);
}

// The band's 16 entries for |q| <= 15 taken from its row of
// QuantizedValueRows (the low words of entries 16..31, each |q|'s value),
// or built as SmallTable builds them for a scale factor outside 0..255.
inline void BandTable(int16_t sf, __m256i* tableLo, __m256i* tableHi) {
    if (static_cast<uint16_t>(sf) > 255) {
        SmallTable(sf, tableLo, tableHi);
        return;
    }
    const __m256i* e = reinterpret_cast<const __m256i*>(QuantizedValueRows[sf] + 16);
    *tableLo = LowWords(_mm256_load_si256(e), _mm256_load_si256(e + 1));
    *tableHi = LowWords(_mm256_load_si256(e + 2), _mm256_load_si256(e + 3));
}

// Eight lines (|q| <= 15 in every lane) through the band's table.
inline __m256i TableValues(__m256i a, __m256i tableLo, __m256i tableHi) {
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(tableLo, a),
                              _mm256_permutevar8x32_epi32(tableHi, a),
                              _mm256_cmpgt_epi32(a, _mm256_set1_epi32(7)));
}

// What the largest magnitude of a band asks for: the OR of the magnitudes
// lies below 16, 64 or 16384 exactly when every magnitude does (powers of
// two), so one scan of the band chooses the path.
enum BandClass { kTableOnly, kTableAndMid, kEveryMethod };

// The band's eight lines (or four, in the lower lanes, the upper ones zero)
// at |q| <= 16383 by the paths that its class needs: the table, the
// FourThirdsMid product, the polynomial.
template <BandClass kClass>
inline __m256i BandValues(__m256i a, __m256i tableLo, __m256i tableHi, __m256i gain, int e) {
    __m256i y = TableValues(a, tableLo, tableHi);
    if constexpr (kClass != kTableOnly) {
        // Most vectors of a wide band hold no larger magnitude: tested per vector.
        const __m256i midLanes = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(15));
        if (_mm256_testz_si256(midLanes, midLanes)) return y;
        // 16 <= |q| <= 63: mh(FourThirdsMid[|q| - 16], QuarterStepGain[k]) (Q21)
        // shifted by 21 - e: to the right (at least 32 gives 0, as the cap at
        // 31 does for a non-negative value) or left with saturation.
        const __m256i v = MulHigh8(MidEntries(_mm256_sub_epi32(a, _mm256_set1_epi32(16))), gain);
        const __m256i mid = 21 - e > 0 ? _mm256_srl_epi32(v, _mm_cvtsi32_si128(21 - e))
                                       : ApplyShift8(v, _mm256_set1_epi32(21 - e));
        y = _mm256_blendv_epi8(y, mid, midLanes);
    }
    if constexpr (kClass == kEveryMethod) {
        const __m256i largeLanes = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(63));
        if (!_mm256_testz_si256(largeLanes, largeLanes))
            y = _mm256_blendv_epi8(y, FourThirdsLarge8(a, gain, 24 - e), largeLanes);
    }
    return y;
}

// The ORs of the M/S sums (left) and differences (right) written by a
// window: vector lanes and the words of the scalar routine.
struct MidSideOrs {
    __m256i Left;
    __m256i Right;
    uint32_t ScalarLeft;
    uint32_t ScalarRight;
};

// The right channel's converted lines r (eight, or four in the lower lanes
// with the upper ones zero) stored at right, or, with kMidSide, first summed
// with the left channel's lines at left as MidSideLinesAvx2 does: l + r and
// l - r where every input lies below 2^30 in magnitude, else the scalar
// routine for these lines.
template <bool kMidSide, bool kFour>
__attribute__((always_inline)) inline void StoreRight(int32_t* right, __m256i r, int32_t* left, MidSideOrs* o) {
    if constexpr (!kMidSide) {
        if constexpr (kFour) Store4(right, r); else Store(right, r);
        return;
    } else {
        const __m256i l = kFour ? Load4(left) : Load(left);
        // |x| of -2^31 stays -2^31, which has the bits of 0xC0000000 too.
        const __m256i mag = _mm256_or_si256(_mm256_abs_epi32(l), _mm256_abs_epi32(r));
        if (!_mm256_testz_si256(mag, _mm256_set1_epi32(static_cast<int32_t>(0xC0000000u)))) {
            if constexpr (kFour) Store4(right, r); else Store(right, r);
            MidSideLines(left, right, kFour ? 4 : 8, &o->ScalarLeft, &o->ScalarRight);
            return;
        }
        const __m256i sum = _mm256_add_epi32(l, r);
        const __m256i difference = _mm256_sub_epi32(l, r);
        if constexpr (kFour) {
            Store4(left, sum);
            Store4(right, difference);
        } else {
            Store(left, sum);
            Store(right, difference);
        }
        o->Left = _mm256_or_si256(o->Left, _mm256_abs_epi32(sum));
        o->Right = _mm256_or_si256(o->Right, _mm256_abs_epi32(difference));
    }
}

// Converts a band of width lines (a multiple of 4) whose class is known:
// eight lines at a time, then four; the magnitudes go into *magnitudeOr.
// With kMidSide the converted lines are summed with the left channel's at
// left (StoreRight); without it left is null and no offset is taken from it.
template <BandClass kClass, bool kMidSide>
__attribute__((always_inline)) inline void ConvertBand(int32_t* p, int width, int16_t sf, __m256i* magnitudeOr,
                                                       int32_t* left, MidSideOrs* ms) {
    __m256i tableLo, tableHi;
    BandTable(sf, &tableLo, &tableHi);
    const int s0 = sf - 100;
    const int e = (s0 >> 2) + 5;
    const __m256i gain = _mm256_set1_epi32(QuarterStepGain[s0 & 3]);
    __m256i m = *magnitudeOr;
    const int whole = width & ~7;
    for (int i = 0; i < whole; i += 8) {
        const __m256i q = Load(p + i);
        const __m256i y = BandValues<kClass>(_mm256_abs_epi32(q), tableLo, tableHi, gain, e);
        m = _mm256_or_si256(m, y);
        StoreRight<kMidSide, false>(p + i, _mm256_sign_epi32(y, q), kMidSide ? left + i : nullptr, ms);
    }
    if (whole != width) {
        const __m256i q = Load4(p + whole);
        const __m256i y = BandValues<kClass>(_mm256_abs_epi32(q), tableLo, tableHi, gain, e);
        m = _mm256_or_si256(m, y);   // the upper lanes are zero
        StoreRight<kMidSide, true>(p + whole, _mm256_sign_epi32(y, q), kMidSide ? left + whole : nullptr, ms);
    }
    *magnitudeOr = m;
}

// InverseQuantizeBand for a band of whole groups of four lines (width >= 0):
// scanned for the OR of its magnitudes first, then converted by the paths it
// needs; the vector magnitudes go into *magnitudeOr, the returned OR is that
// of a damaged band (a magnitude above 16383), which the scalar routine
// converts.
//
// With kMidSide (never with zeroTest, which would skip the sums of an
// all-zero band) the converted lines are summed with the left channel's at
// left; a damaged band is converted first and then summed.
template <bool kMidSide = false>
__attribute__((always_inline)) inline uint32_t QuadBandOf(int32_t* p, int width, int16_t sf, bool zeroTest,
                                                          __m256i* magnitudeOr, int32_t* left = nullptr,
                                                          MidSideOrs* ms = nullptr) {
    const int whole = width & ~7;
    __m256i any = _mm256_setzero_si256();
    for (int i = 0; i < whole; i += 8) any = _mm256_or_si256(any, _mm256_abs_epi32(Load(p + i)));
    if (whole != width) any = _mm256_or_si256(any, _mm256_abs_epi32(Load4(p + whole)));
    // An all-zero band may be left as it is (the table maps 0 to 0). In the
    // window loop the test, whose outcome follows the data, cost more than
    // converting the zeros; the codebook 11 bands of short windows gain by it.
    if (!kMidSide && zeroTest && _mm256_testz_si256(any, any)) return 0;
    // |-2^31| stays -2^31 and has bits above 16383.
    if (_mm256_testz_si256(any, _mm256_set1_epi32(~15))) {
        ConvertBand<kTableOnly, kMidSide>(p, width, sf, magnitudeOr, left, ms);
    } else if (_mm256_testz_si256(any, _mm256_set1_epi32(~63))) {
        ConvertBand<kTableAndMid, kMidSide>(p, width, sf, magnitudeOr, left, ms);
    } else if (_mm256_testz_si256(any, _mm256_set1_epi32(~16383))) {
        ConvertBand<kEveryMethod, kMidSide>(p, width, sf, magnitudeOr, left, ms);
    } else {
        const uint32_t damaged = InverseQuantizeBand(p, width, sf);   // damaged escapes
        if constexpr (kMidSide) MidSideLinesAvx2(left, p, width, &ms->ScalarLeft, &ms->ScalarRight);
        return damaged;
    }
    return 0;
}

// QuadBandOf, with the code for the narrowest and most frequent bands (four
// lines: no loop) on its own.
template <bool kMidSide = false>
__attribute__((always_inline)) inline uint32_t QuadBand(int32_t* p, int width, int16_t sf, bool zeroTest,
                                                        __m256i* magnitudeOr, int32_t* left = nullptr,
                                                        MidSideOrs* ms = nullptr) {
    if (width == 4) return QuadBandOf<kMidSide>(p, 4, sf, zeroTest, magnitudeOr, left, ms);
    return QuadBandOf<kMidSide>(p, width, sf, zeroTest, magnitudeOr, left, ms);
}

}  // namespace

uint32_t InverseQuantizeWindowAvx2(int32_t* window, const int16_t* offsets, int bands,
                                   const uint8_t* codebooks, const int16_t* scaleFactors,
                                   uint32_t* codebooksSeen) {
    __m256i magnitudeOr = _mm256_setzero_si256();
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
        if ((width & 3) == 0) {
            scalarOr |= QuadBand(window + start, width, scaleFactors[sfb], false, &magnitudeOr);
        } else {
            scalarOr |= GeneralBand(window + start, width, scaleFactors[sfb]);
        }
    }
    *codebooksSeen = seen;
    return scalarOr | OrLanes(magnitudeOr);
}

uint32_t InverseQuantizeWindowMidSideAvx2(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                          const uint8_t* codebooks, const int16_t* scaleFactors,
                                          uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                          uint32_t* codebooksSeen) {
    __m256i magnitudeOr = _mm256_setzero_si256();
    MidSideOrs ms{_mm256_setzero_si256(), _mm256_setzero_si256(), 0, 0};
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
        if ((width & 3) != 0) {
            scalarOr |= GeneralBand(right + start, width, scaleFactors[sfb]);
            if (sum && width > 0)
                MidSideLinesAvx2(left + start, right + start, width, &ms.ScalarLeft, &ms.ScalarRight);
        } else if (sum) {
            scalarOr |= QuadBand<true>(right + start, width, scaleFactors[sfb], false, &magnitudeOr, left + start, &ms);
        } else {
            scalarOr |= QuadBand(right + start, width, scaleFactors[sfb], false, &magnitudeOr);
        }
    }
    *codebooksSeen = seen;
    *leftOr |= ms.ScalarLeft | OrLanes(ms.Left);
    *rightOr |= ms.ScalarRight | OrLanes(ms.Right);
    return scalarOr | OrLanes(magnitudeOr);
}

// Bands of whole groups of four lines (the widths of the band tables) are
// scanned first: an all-zero band (codebook 0, or a coded band of zeros)
// gives zeros, so it is left as it is, and the largest magnitude chooses the
// paths.
uint32_t InverseQuantizeBandAvx2(int32_t* coefficients, int count, int16_t sf) {
    if (count <= 0) return 0;
    if ((count & 3) != 0) return GeneralBand(coefficients, count, sf);
    __m256i magnitudeOr = _mm256_setzero_si256();
    const uint32_t scalarOr = QuadBand(coefficients, count, sf, true, &magnitudeOr);
    return scalarOr | OrLanes(magnitudeOr);
}

}  // namespace fixaac

FIXAAC_AVX2_END

#else  // !FIXAAC_HAVE_AVX2_CODE

namespace fixaac {

uint32_t InverseQuantizeBandAvx2(int32_t* coefficients, int count, int16_t sf) {
    return InverseQuantizeBand(coefficients, count, sf);
}

uint32_t InverseQuantizeWindowAvx2(int32_t* window, const int16_t* offsets, int bands,
                                   const uint8_t* codebooks, const int16_t* scaleFactors,
                                   uint32_t* codebooksSeen) {
    return InverseQuantizeWindow(window, offsets, bands, codebooks, scaleFactors, codebooksSeen);
}

uint32_t InverseQuantizeWindowMidSideAvx2(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                          const uint8_t* codebooks, const int16_t* scaleFactors,
                                          uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                          uint32_t* codebooksSeen) {
    return InverseQuantizeWindowMidSide(right, left, offsets, bands, codebooks, scaleFactors, midSideBands,
                                        leftOr, rightOr, codebooksSeen);
}

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX2_CODE

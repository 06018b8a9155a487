// Inverse quantization: single bands at the method boundaries, saturation
// and rounding, and the walk of a channel over windows, groups and bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "spectral/inverse_quant.h"
#include "spectral_fixture.h"

namespace {

using namespace fixaac;
using spectraltest::SpectralState;

// Converts a single word as a band of width 1 and drops the returned OR, so each check below sees
// just the value. The sf parameter is an int so that the tables can hold plain numbers; the cast
// to int16_t still lets both ends, -32768 and 32767, through unchanged.
int32_t One(int32_t q, int sf) {
    int32_t v = q;
    InverseQuantizeBand(&v, 1, static_cast<int16_t>(sf));
    return v;
}

TEST(InverseQuantizeBand, PinnedValuesOnBothSidesOfEachMethodBoundary) {
    struct Case { int Sf; int32_t Q, Want; const char* Why; };
    // An expected value is |q|^(4/3) * 2^((sf - 100) / 4) * 32, truncated, with the sign put back
    // afterwards. For sf 90 and q 3 that is 4.327 * 2^-2.5 * 32 = 24.47, so 24. Four steps of sf
    // double the result, and the steps between use the four gains k = 0..3. Pairs such as 3 and 4,
    // 15 and 16, or 63 and 64 lie on either side of a change of method, where a wrong shift in
    // just one method would show up.
    const Case cases[] = {
        {100, 1, 32, "1.0 at 5 fraction bits"},
        {100, -1, -32, "sign applied after the magnitude"},
        {100, 8, 512, "8^(4/3) = 16"},
        {100, 0, 0, "zero stays zero"},
        {100, 3, 138, "last Q28 small value"},
        {100, 4, 203, "first Q25 value"},
        {100, 15, 1183, "last Q25 value"},
        {100, 16, 1290, "first FourThirdsMid value"},
        {100, 63, 8021, "last FourThirdsMid value"},
        {100, 64, 8191, "first polynomial value (256 * 32 = 8192 minus truncation)"},
        {101, 3, 164, "k = 1"}, {101, 4, 241, "k = 1"}, {101, 15, 1407, "k = 1"},
        {101, 16, 1534, "k = 1"}, {101, 63, 9539, "k = 1"}, {101, 64, 9741, "k = 1"},
        {102, 3, 195, "k = 2"}, {102, 64, 11585, "k = 2"},
        {103, 3, 232, "k = 3"}, {103, 16, 2169, "k = 3"}, {103, 63, 13490, "k = 3"},
        {90, 3, 24, "negative exponent"}, {90, 4, 35, ""}, {90, 63, 1418, ""}, {90, 64, 1448, ""},
        {131, 15, 254832, ""}, {131, 16, 277731, ""}, {131, 64, 1763487, ""},
        {160, 3, 4536924, "left-shift-free at r = 8"}, {160, 4, 6658042, ""},
        {160, 63, 262857665, ""}, {160, 64, 268435424, "2^28 within 1.2e-7"},
        {100, 100, 14853, ""}, {100, 8191, 5283632, "largest well-formed escape"},
        {100, 16383, 13315002, "largest magnitude the normalisation covers"},
        {130, 1000, 57926181, ""}, {110, 16383, 75321030, ""},
        {140, 3, 141778, ""},
        {67, 1, 0, "sf < 68: small values vanish (r > 31)"},
        {67, 3, 0, ""}, {67, 4, 0, ""},
        {0, 8191, 0, "large |q| shifts right by at most 31"},
        {-32768, 16383, 0, "most negative sf"},
        {255, 1, INT32_MAX, "saturating left shift of a small value"},
        {255, 8191, INT32_MAX, "saturation"},
        {255, -8191, -INT32_MAX, "negative saturation is -(2^31 - 1)"},
        {32767, 64, INT32_MAX, "largest sf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(One(c.Q, c.Sf), c.Want) << "sf=" << c.Sf << " q=" << c.Q << " " << c.Why;
    }
}

// Saturation here depends on the magnitude alone, not on the scale factor: at sf 0 even 8191
// vanishes to 0, yet 16384 gives INT32_MAX.
TEST(InverseQuantizeBand, MagnitudesAboveTheNormalisationRangeSaturateWithSign) {
    // Only a damaged escape brings |q| > 16383; the magnitude saturates.
    struct Case { int32_t Q, Want; };
    // INT32_MIN has no positive counterpart in 32 bits, so its magnitude has to be taken without
    // signed overflow. It ends as -INT32_MAX like the other large negative inputs.
    const Case cases[] = {
        {16384, INT32_MAX}, {-16384, -INT32_MAX}, {1 << 20, INT32_MAX},
        {INT32_MAX, INT32_MAX}, {INT32_MIN, -INT32_MAX}, {-(1 << 30), -INT32_MAX},
    };
    for (const Case& c : cases) {
        for (int sf : {0, 100, 255}) EXPECT_EQ(One(c.Q, sf), c.Want) << "q=" << c.Q << " sf=" << sf;
    }
    // The saturated magnitude takes part in the returned OR: 20000 contributes 2^31 - 1, which
    // already covers the 32 that the second word yields.
    int32_t v[2] = {20000, 1};
    EXPECT_EQ(InverseQuantizeBand(v, 2, 100), static_cast<uint32_t>(INT32_MAX));
}

TEST(InverseQuantizeBand, NegativeValuesAreExactNegations) {
    for (int sf : {60, 90, 100, 101, 102, 103, 137, 170, 200}) {
        // Steps of 1 below 100 cover both table methods and the start of the polynomial; steps of
        // 37 sample the rest and run on past 16383 into the saturating range. Negating the result
        // cannot overflow, because a positive q gives INT32_MAX at most.
        for (int32_t q = 1; q < 20000; q += (q < 100 ? 1 : 37)) {
            EXPECT_EQ(One(-q, sf), -One(q, sf)) << "sf=" << sf << " q=" << q;
        }
    }
}

TEST(InverseQuantizeBand, TableMethodsFollowTheTablesExactly) {
    // |q| < 64 carries no error beyond the table rounding and the final
    // truncation: each result is the table entry shifted, never rounded up.
    for (int sf = 60; sf <= 200; ++sf) {
        // The mask and the arithmetic shift split s0 into 4 * (s0 >> 2) + k with k in 0..3, also
        // for negative s0. At sf 90, s0 = -10 gives k = 2 and a quotient of -3, so e = 2; the
        // added 5 stands for the output's fraction bits.
        const int s0 = sf - 100;
        const int k = s0 & 3;
        const int e = (s0 >> 2) + 5;
        for (int a = 1; a < 64; ++a) {
            int64_t y;
            int r;
            // Each range has its own fraction bits, chosen so that entries fit in 31 bits: 3^(4/3)
            // * 2^(3/4) is about 7.3, which fits at Q28, while 15 gives about 62 and needs Q25.
            // The shift r takes the entry down to the output scale. With sf 90 and a = 3, r = 28 -
            // 2 = 26.
            if (a < 4) { y = FourThirdsSmall[k][a]; r = 28 - e; }
            else if (a < 16) { y = FourThirdsSmall[k][a]; r = 25 - e; }
            else { y = (static_cast<int64_t>(FourThirdsMid[a - 16]) * QuarterStepGain[k]) >> 32; r = 21 - e; }
            // A right shift of 32 or more counts as 0, as at sf 60, where e = -5 and r = 33 for a
            // < 4. A negative r shifts left in 64 bits, so the clamp on the next line sees the
            // full value instead of a wrapped one.
            int64_t want = r > 0 ? (r > 31 ? 0 : y >> r) : y << -r;
            if (want > INT32_MAX) want = INT32_MAX;
            EXPECT_EQ(One(a, sf), want) << "sf=" << sf << " a=" << a;
        }
    }
}

TEST(InverseQuantizeBand, PolynomialPathStaysWithinOnePartPerMillion) {
    // Scale every magnitude to about 2^29 .. 2^31 so that the final
    // truncation is negligible against the approximation error.
    for (int a = 64; a <= 16383; ++a) {
        // The factor 32 matches the 5 fraction bits of the output, so want and got are on the same
        // scale.
        const long double base = std::pow(static_cast<long double>(a), 4.0L / 3.0L) * 32.0L;
        for (int k = 0; k < 4; ++k) {
            // Adding 4 doubles the result and leaves k unchanged. The loop stops at the last s0
            // whose value does not saturate, because a clamped result would count as a large
            // error. For a = 64 and k = 0, base is 2^13, s0 ends at 68 and want is 2^30.
            int s0 = k;
            while (base * std::pow(2.0L, (s0 + 4) / 4.0L) < 2147483647.0L) s0 += 4;
            const long double want = base * std::pow(2.0L, s0 / 4.0L);
            const int32_t got = One(a, 100 + s0);
            ASSERT_LT(std::fabs(got - want) / want, 1e-6L) << "a=" << a << " k=" << k;
        }
    }
}

TEST(InverseQuantizeBand, PolynomialPathSweepMatchesPinnedSums) {
    // Every |q| of 64..16383 in one band, summed plainly and weighted by |q|:
    // a single truncation off by one anywhere changes the sums. The values
    // were computed outside this code base from the stated steps. sf 100..103
    // shift right (every k), 128 and 129 shift left for the top octaves
    // without saturating.
    struct Case { int Sf; int64_t Sum, WeightedSum; uint32_t WantOr; };
    // The weighted sum catches errors that cancel out in the plain one, such as one value too high
    // and another too low by the same amount. WantOr bounds the largest result: at sf 100 it is
    // 13315002, below 2^24, hence 2^24 - 1.
    const Case cases[] = {
        {100, 93494858227LL, 1072243652107712LL, 16777215u},
        {101, 111184751928LL, 1275119790071634LL, 16777215u},
        {102, 132221699594LL, 1516381539284268LL, 33554431u},
        {103, 157238987403LL, 1803291727250662LL, 33554431u},
        {128, 11967342867575LL, 137247195713611964LL, 2147483647u},
        {129, 14231649266672LL, 163215341456860162LL, 2147483647u},
    };
    std::vector<int32_t> band(16383 - 64 + 1);
    for (const Case& c : cases) {
        // The conversion works in place, so the band has to be filled again for each scale factor.
        for (size_t i = 0; i < band.size(); ++i) band[i] = static_cast<int32_t>(64 + i);
        EXPECT_EQ(InverseQuantizeBand(band.data(), static_cast<int>(band.size()), static_cast<int16_t>(c.Sf)),
                  c.WantOr) << "sf=" << c.Sf;
        int64_t sum = 0;
        int64_t weighted = 0;
        for (size_t i = 0; i < band.size(); ++i) {
            sum += band[i];
            // The weight is the original |q|, rebuilt from the index since band[i] now holds the
            // result. 64 bits are enough: 16320 values below 2^31 with weights up to 16383 stay
            // under 2^60.
            weighted += static_cast<int64_t>(64 + i) * band[i];
        }
        EXPECT_EQ(sum, c.Sum) << "sf=" << c.Sf;
        EXPECT_EQ(weighted, c.WeightedSum) << "sf=" << c.Sf;
    }
}

TEST(InverseQuantizeBand, ReturnsTheOrOfMagnitudesAndIgnoresEmptyCounts) {
    int32_t v[4] = {1, -8, 0, 3};
    // The OR is taken over magnitudes: -8 adds 512, not the high bits of -512, which would leave
    // no headroom. The zero adds nothing.
    EXPECT_EQ(InverseQuantizeBand(v, 4, 100), 32u | 512u | 138u);
    EXPECT_EQ(v[0], 32);
    EXPECT_EQ(v[1], -512);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 138);
    int32_t w[2] = {5, 6};
    // A zero or negative count returns 0 and writes nothing. The channel walk relies on this when
    // a band's end offset lies below its start, as in the test of max_sfb past the rate's bands.
    EXPECT_EQ(InverseQuantizeBand(w, 0, 100), 0u);
    EXPECT_EQ(InverseQuantizeBand(w, -4, 100), 0u);
    EXPECT_EQ(w[0], 5);
    EXPECT_EQ(w[1], 6);
}

TEST(InverseQuantizeChannel, MissingHandleOrStateIsRefused) {
    EXPECT_EQ(InverseQuantizeChannel(nullptr, 0), AAC_ERR_NULL);
    // Here the handle itself exists but its Core pointer is null, which is refused with the same
    // code.
    AacDecHandle handle{};
    EXPECT_EQ(InverseQuantizeChannel(&handle, 0), AAC_ERR_NULL);
}

TEST(InverseQuantizeChannel, ConvertsSpectralBandsAndFlagsTheOthers) {
    SpectralState s;
    s.SetLong(0, 6);
    // Bands 0..5 at 48 kHz are 4 lines wide: words 0..23.
    const int codebooks[6] = {1, 0, 13, 14, 15, 12};
    // Codebooks up to 11 are converted, and 0 is among them. Codebook 13 marks noise, 14 and 15
    // mark intensity, and 12 is skipped without raising a flag.
    for (int sfb = 0; sfb < 6; ++sfb) s.SetBand(0, sfb, codebooks[sfb], 100);
    s.Core->SpecCoef[0][0] = 1;
    s.Core->SpecCoef[0][1] = -8;
    s.Core->SpecCoef[0][8] = 7;    // a noise band: left as it is
    s.Core->SpecCoef[0][30] = 9;   // above b[max_sfb]: untouched
    s.Handle.PnsActive = 0;
    ASSERT_EQ(InverseQuantizeChannel(&s.Handle, 0), 0);
    EXPECT_EQ(s.Core->SpecCoef[0][0], 32);
    EXPECT_EQ(s.Core->SpecCoef[0][1], -512);
    EXPECT_EQ(s.Core->SpecCoef[0][8], 7);
    EXPECT_EQ(s.Core->SpecCoef[0][30], 9);
    EXPECT_EQ(s.Core->NoisePresent[0], 1);
    EXPECT_EQ(s.Core->IntensityPresent[0], 1);
    EXPECT_EQ(s.Handle.PnsActive, 1);
    EXPECT_EQ(s.Core->Headroom[0], 21);   // OR 544 has 22 leading zeros
}

TEST(InverseQuantizeChannel, HeadroomFollowsTheLargestMagnitude) {
    struct Case { int Sf; int32_t Q; int Want; };
    // Headroom is the number of leading zeros of the OR minus one for the sign bit. A result of 32
    // has 26 leading zeros and gives 25; an OR of 0 has 32 and gives 31.
    const Case cases[] = {
        {100, 0, 31},          // no non-zero coefficient
        {100, 1, 25},          // 32
        {255, 8191, 0},        // 2^31 - 1
        {160, 64, 3},          // 268435424 < 2^28
    };
    for (const Case& c : cases) {
        SpectralState s;
        s.SetLong(0, 1);
        s.SetBand(0, 0, 11, c.Sf);
        s.Core->SpecCoef[0][2] = c.Q;
        s.Core->Headroom[0] = -7;   // overwritten, not lowered
        ASSERT_EQ(InverseQuantizeChannel(&s.Handle, 0), 0);
        EXPECT_EQ(s.Core->Headroom[0], c.Want) << "sf=" << c.Sf << " q=" << c.Q;
    }
}

TEST(InverseQuantizeChannel, ChannelWithoutSpectralBandsGetsFullHeadroomAndFreshFlags) {
    SpectralState s;
    s.SetLong(1, 3);
    s.SetBand(1, 0, 0, 0);
    s.SetBand(1, 1, 12, 0);
    s.SetBand(1, 2, 0, 0);
    s.Core->NoisePresent[1] = 1;        // from an earlier element
    s.Core->IntensityPresent[1] = 1;
    // PnsActive starts at 0, so the check at the end shows that a channel without a noise band
    // does not raise it.
    s.Handle.PnsActive = 0;
    ASSERT_EQ(InverseQuantizeChannel(&s.Handle, 1), 0);
    EXPECT_EQ(s.Core->Headroom[1], 31);
    EXPECT_EQ(s.Core->NoisePresent[1], 0);
    EXPECT_EQ(s.Core->IntensityPresent[1], 0);
    EXPECT_EQ(s.Handle.PnsActive, 0);
}

TEST(InverseQuantizeChannel, NoConvertedBandGivesHeadroom31) {
    // Bands coded with 12..15 are not converted: values found in them take
    // no part in the guard bits, whatever the flags say.
    struct Case { std::vector<int> Codebooks; int WantNoise, WantIntensity; };
    const Case cases[] = {
        {{}, 0, 0},
        {{0, 0, 0, 0}, 0, 0},
        {{12, 13, 14, 15}, 1, 1},
        {{13, 0, 15, 12}, 1, 1},
        {{14, 14}, 0, 1},
    };
    for (const Case& c : cases) {
        SpectralState s;
        s.SetLong(0, static_cast<int>(c.Codebooks.size()));
        for (size_t sfb = 0; sfb < c.Codebooks.size(); ++sfb) {
            s.SetBand(0, static_cast<int>(sfb), c.Codebooks[sfb], 200);
            // Word 4 * sfb is the first line of each band, as these bands are 4 wide. Codebook 0
            // bands stay zero because they do get converted: 1 << 20 would saturate there and
            // bring the headroom down to 0.
            if (c.Codebooks[sfb] != 0) s.Core->SpecCoef[0][4 * sfb] = 1 << 20;
        }
        s.Core->Headroom[0] = 3;
        ASSERT_EQ(InverseQuantizeChannel(&s.Handle, 0), 0);
        EXPECT_EQ(s.Core->Headroom[0], 31) << "bands: " << c.Codebooks.size();
        EXPECT_EQ(s.Core->NoisePresent[0], c.WantNoise);
        EXPECT_EQ(s.Core->IntensityPresent[0], c.WantIntensity);
    }
}

TEST(InverseQuantizeChannel, ShortWindowsShareTheGroupsBandDataAndKeepTheirTops) {
    SpectralState s;
    // Group 0 holds windows 0..2 and group 1 windows 3..7. Band data is stored group after group
    // with max_sfb entries each, so indices 2 and 3 below belong to group 1.
    s.SetShort(0, 2, {3, 5});   // b[2] = 8 of the 48 kHz short table
    s.SetBand(0, 0, 1, 100);    // group 0, band 0
    s.SetBand(0, 1, 1, 104);    // group 0, band 1: 2^1
    s.SetBand(0, 2, 1, 96);     // group 1, band 0: 2^-1
    s.SetBand(0, 3, 0, 0);      // group 1, band 1: zero codebook, converted with sf 0 (1 -> 0)
    for (int w = 0; w < 8; ++w) {
        for (int i = 0; i < 128; ++i) s.Core->SpecCoef[0][128 * w + i] = 1;
    }
    ASSERT_EQ(InverseQuantizeChannel(&s.Handle, 0), 0);
    for (int w = 0; w < 8; ++w) {
        const int32_t* win = s.Core->SpecCoef[0] + 128 * w;
        const int32_t band0 = w < 3 ? 32 : 16;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(win[i], band0) << "w=" << w << " i=" << i;
        // In group 0, sf 104 doubles the 32 to 64. In group 1, sf 0 shifts the value away
        // entirely, which also shows that a codebook 0 band is written and not skipped.
        for (int i = 4; i < 8; ++i) EXPECT_EQ(win[i], w < 3 ? 64 : 0) << "w=" << w << " i=" << i;
        for (int i = 8; i < 128; ++i) ASSERT_EQ(win[i], 1) << "above b[max_sfb] must stay, w=" << w;
    }
}

TEST(InverseQuantizeChannel, LongMaxSfbPastTheRatesBandsFollowsTheNextTable) {
    // 48 kHz has 49 bands; band 49 runs from 1024 back to 0 (the 32 kHz
    // table's start), converts nothing and raises no error; band 50 covers
    // words 0..3 again.
    struct Case { int MaxSfb; int32_t WantFirst; const char* Why; };
    // With 51 bands, word 0 goes through twice: the first pass turns 1 into 32, and the second
    // takes that 32 as a quantized value and gives about 32^(4/3) * 32.
    const Case cases[] = {
        {50, 32, "band 49 moves the position back to the row start"},
        {51, One(32, 100), "converted by band 0 and again by band 50"},
    };
    for (const Case& c : cases) {
        SpectralState s;
        s.SetLong(0, c.MaxSfb);
        for (int sfb = 0; sfb < c.MaxSfb; ++sfb) s.SetBand(0, sfb, 1, 100);
        s.Core->SpecCoef[0][0] = 1;
        // Word 1020 belongs to band 48, the last real one. Its 512 shows that the bands before the
        // jump back are converted once and that band 50 does not reach this far.
        s.Core->SpecCoef[0][1020] = 8;
        ASSERT_EQ(InverseQuantizeChannel(&s.Handle, 0), 0) << c.Why;
        EXPECT_EQ(s.Core->SpecCoef[0][0], c.WantFirst) << c.Why;
        EXPECT_EQ(s.Core->SpecCoef[0][1020], 512) << c.Why;
    }
}

TEST(InverseQuantizeChannel, SecondChannelOfACommonWindowPairUsesChannelZerosLayout) {
    SpectralState s;
    s.SetLong(0, 2);
    s.SetShort(1, 1, {8});      // stale layout of Ics[1]: must not be used
    // Only the layout comes from channel 0; codebooks and scale factors are still channel 1's own,
    // set below. Word 128 would be the first line of window 1 in a short layout, so it tells the
    // two layouts apart.
    s.Core->CommonWindow = 1;
    s.SetBand(1, 0, 1, 100);
    s.SetBand(1, 1, 1, 104);
    for (int i = 0; i < 8; ++i) s.Core->SpecCoef[1][i] = 1;
    s.Core->SpecCoef[1][128] = 1;
    ASSERT_EQ(InverseQuantizeChannel(&s.Handle, 1), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Core->SpecCoef[1][i], 32);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(s.Core->SpecCoef[1][i], 64);
    EXPECT_EQ(s.Core->SpecCoef[1][128], 1) << "a short layout would have converted window 1";
}

TEST(InverseQuantizeChannel, BandPastTheRowIsRefusedBeforeItIsTouched) {
    // Two long windows cannot fit one row: the second window's first band
    // would reach past word 1023.
    SpectralState s;
    s.SetLong(0, 1);
    // The bounds are checked band by band during the walk, not in advance. A refused channel can
    // therefore be left partly converted, while its headroom keeps the old value.
    s.Core->Ics[0].num_window_groups = 1;
    s.Core->Ics[0].window_group_length[0] = 2;
    s.SetBand(0, 0, 1, 100);
    s.Core->SpecCoef[0][0] = 1;
    s.Core->Headroom[0] = 99;
    s.Handle.PnsActive = 0;
    EXPECT_EQ(InverseQuantizeChannel(&s.Handle, 0), AAC_ERR_ELEMENT);
    EXPECT_EQ(s.Core->SpecCoef[0][0], 32) << "the first window was converted";
    EXPECT_EQ(s.Core->Headroom[0], 99) << "not updated on failure";
}

TEST(InverseQuantizeChannel, SideInformationOutsideTheTablesIsRefused) {
    struct Case { int Rate, Sequence, MaxSfb, Groups, Ch; const char* Why; };
    const Case cases[] = {
        {12, ONLY_LONG_SEQUENCE, 1, 1, 0, "SampleRateIndex past 11"},
        {-1, ONLY_LONG_SEQUENCE, 1, 1, 0, "negative SampleRateIndex"},
        {11, ONLY_LONG_SEQUENCE, 41, 1, 0, "8 kHz long max_sfb 41 passes the last band entry"},
        {3, EIGHT_SHORT_SEQUENCE, 5, 9, 0, "nine window groups"},
        {11, EIGHT_SHORT_SEQUENCE, 16, 8, 0, "short max_sfb past the last band entry"},
        {3, ONLY_LONG_SEQUENCE, 1, 1, 2, "channel index 2"},
    };
    // The fields are written directly, without SetLong or SetShort, so that each case holds
    // exactly the layout listed, including values that do not fit the tables.
    for (const Case& c : cases) {
        SpectralState s;
        s.Core->SampleRateIndex = c.Rate;
        s.Core->Ics[0].window_sequence = static_cast<uint8_t>(c.Sequence);
        s.Core->Ics[0].max_sfb = static_cast<uint8_t>(c.MaxSfb);
        s.Core->Ics[0].num_window_groups = static_cast<uint8_t>(c.Groups);
        EXPECT_EQ(InverseQuantizeChannel(&s.Handle, c.Ch), AAC_ERR_ELEMENT) << c.Why;
    }
    // The largest valid layouts pass.
    SpectralState s;
    s.Core->SampleRateIndex = 11;
    s.SetLong(0, 40);
    EXPECT_EQ(InverseQuantizeChannel(&s.Handle, 0), 0);
    // The same state is reused with a short layout of eight groups of one window, the most groups
    // possible, which makes 8 * 15 = 120 band entries.
    s.SetShort(0, 15, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(InverseQuantizeChannel(&s.Handle, 0), 0);
}

}  // namespace

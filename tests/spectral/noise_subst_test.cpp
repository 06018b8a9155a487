// Noise substitution: the generator, the energy normalisation against its
// formula and pinned values, draw order and the correlated-noise rules of a
// channel pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "spectral/noise_subst.h"
#include "spectral_fixture.h"
#include "support/simd_levels.h"

namespace {

using namespace fixaac;
using spectraltest::SpectralState;

// The seed is a by-value copy that the fill advances, so the caller's value stays as it was. Since
// the fixture's CoreState starts with NoiseSeed 0, Raw(0, n) is the first n values a fresh state
// draws, and the tests below slice it to tell which draw must land in which window.
std::vector<int32_t> Raw(int32_t seed, int count) {
    std::vector<int32_t> v(static_cast<size_t>(count));
    FillNoiseBand(v.data(), &seed, count);
    return v;
}

// Works on a by-value copy, so one raw vector can be scaled to several noise energies, as the pair
// tests need when both channels carry the same draws. The returned OR of magnitudes is dropped
// here.
std::vector<int32_t> Scaled(std::vector<int32_t> v, int nrg) {
    NormalizeNoiseBand(v.data(), static_cast<int>(v.size()), static_cast<int16_t>(nrg));
    return v;
}

// from counts words from the start of the channel's row: short window w begins at 128 * w, so band
// offset 4 of window 2 is word 260.
std::vector<int32_t> Row(const SpectralState& s, int ch, int from, int count) {
    return std::vector<int32_t>(s.Core->SpecCoef[ch] + from, s.Core->SpecCoef[ch] + from + count);
}

// The state advances as seed * 1664525 + 1013904223 modulo 2^32, so a zero seed yields the
// increment itself first. A noise value is the state shifted right arithmetically by 16:
// 1013904223 gives 15470, and the third state, negative as a signed number (-775096599), floors to
// -11828.
TEST(NoiseGenerator, FirstValuesFromAZeroSeed) {
    int32_t seed = 0;
    EXPECT_EQ(NoiseRandomNext(&seed), 1013904223);
    EXPECT_EQ(NoiseRandomNext(&seed), 1196435762);
    EXPECT_EQ(static_cast<uint32_t>(NoiseRandomNext(&seed)), 3519870697u);
    EXPECT_EQ(Raw(0, 3), (std::vector<int32_t>{15470, 18256, -11828}));
    seed = 0;
    int32_t band[8];
    FillNoiseBand(band, &seed, 0);
    EXPECT_EQ(seed, 0) << "an empty band draws nothing";
    FillNoiseBand(band, &seed, 8);
    // The state after eight steps, pinned because the next band continues from it: one draw too
    // many or too few would shift all later noise.
    EXPECT_EQ(seed, -1546035288);
    int32_t copy[8] = {};
    ShareNoiseBand(band, copy, 8);
    EXPECT_EQ(std::vector<int32_t>(copy, copy + 8), std::vector<int32_t>(band, band + 8));
}

// Pins the integer results bit for bit, since the vector routines must reproduce the scalar
// rounding and not just come close. With nrg 0 the target energy is 2^10: the squares of the eight
// pinned values sum to 1016, just under 1024 because of truncation.
TEST(NormalizeNoiseBand, PinnedValues) {
    struct Case { int Count, Nrg; std::vector<int32_t> Want; uint32_t WantOr; const char* Why; };
    // Counts 4 and 8 use prefixes of the same draws, so rows differ only in energy and shift. For
    // the eight draws, nrg 28, 27 and 22 step e from 0 to -1 and -2. At nrg 100 the plain formula
    // would give about 482 million for the first value; the shift limit leaves a quarter of that,
    // 120567748, and nrg 200 gives the same because k = nrg mod 4 is again 0.
    const Case cases[] = {
        {4, 60, {470967, 555784, -360091, -662674}, 1015743, "k = 0, shift left 13"},
        {8, 0, {8, 9, -7, -12, 13, -14, 12, -13}, 15, "unit energy"},
        {4, -20, {0, 0, -1, -1}, 1, "shift right: floor of tiny values"},
        {8, 22, {378, 446, -290, -533, 616, -607, 551, -578}, 1023, "e = -2: product first, then the shift"},
        {8, 27, {900, 1063, -689, -1268, 1465, -1444, 1311, -1374}, 2047, "e = -1, k = 3"},
        {8, 28, {1071, 1264, -820, -1508, 1743, -1717, 1560, -1634}, 2047, "e = 0: no shift"},
        {4, 100, {120567748, 142280854, -92183280, -169644357}, 260030455, "shift limit 16 reached"},
        {4, 200, {120567748, 142280854, -92183280, -169644357}, 260030455, "same cap, same k"},
        {8, 103, {118082158, 139347633, -90282856, -166147017, 192122038, -189190976, 171940446, -180069568},
         268435455, "k = 3 at the cap"},
    };
    const std::vector<int32_t> raw = Raw(0, 8);
    for (const Case& c : cases) {
        std::vector<int32_t> v(raw.begin(), raw.begin() + c.Count);
        // The return value is the OR of the magnitudes, not of the signed words: {0, 0, -1, -1}
        // returns 1. The caller derives the channel's headroom from its leading zeros.
        EXPECT_EQ(NormalizeNoiseBand(v.data(), c.Count, static_cast<int16_t>(c.Nrg)), c.WantOr) << c.Why;
        EXPECT_EQ(v, c.Want) << c.Why;
    }
    // A wide band, pinned by a sum and a few values.
    std::vector<int32_t> wide = Raw(12345, 96);
    EXPECT_EQ(NormalizeNoiseBand(wide.data(), 96, 80), 8388607u);
    int64_t sum = 0;
    for (int32_t x : wide) sum += x;
    // The sum takes in all 96 values, so a group of lines handled differently in the middle of the
    // band shows up even though only two values are pinned singly.
    EXPECT_EQ(sum, -26474614);
    EXPECT_EQ(wide[0], 234260);
    EXPECT_EQ(wide[2], -5245889);
    // A 124-line band with e = -1: the product first, then a shift right by 1.
    std::vector<int32_t> quiet = Raw(12345, 124);
    EXPECT_EQ(NormalizeNoiseBand(quiet.data(), 124, 33), 2047u);
    sum = 0;
    for (int32_t x : quiet) sum += x;
    EXPECT_EQ(sum, -8768);
    EXPECT_EQ(quiet[0], 61);
    // The last line of the band, which catches a loop that stops short at the end of an odd-sized
    // width.
    EXPECT_EQ(quiet[123], -264);
}

// Checks the result against the real-valued formula instead of pinned numbers, so it still holds a
// meaning if the rounding details are changed on purpose and the pinned values have to be redone.
TEST(NormalizeNoiseBand, EnergyMatchesTheTransmittedNoiseEnergy) {
    // Below the shift limit the band's energy is 2^(nrg/2) * 2^10 within the
    // inverse square root's error (6e-4 in amplitude) and the truncation.
    for (int width : {4, 8, 12, 16, 32, 48, 64, 96, 124}) {
        for (int nrg = 40; nrg <= 76; ++nrg) {
            std::vector<int32_t> v = Raw(width * 1000 + nrg, width);
            // Keeps the raw draws; the expected value is formed below by multiplying each of them
            // with the ideal gain.
            std::vector<int32_t> want = v;
            long double rawEnergy = 0;
            for (int32_t x : v) rawEnergy += static_cast<long double>(x) * x;
            NormalizeNoiseBand(v.data(), width, static_cast<int16_t>(nrg));
            // Amplitude is the root of the target energy 2^(nrg/2) * 2^10, hence 2^(nrg/4) * 32,
            // over the root of the raw energy. Example: the first four draws from seed 0 have a
            // raw root of about 34443, so nrg 60 gives a gain of about 30.44 and turns 15470 into
            // roughly 470967, the pinned value.
            const long double gain = std::pow(2.0L, nrg / 4.0L) * 32.0L / std::sqrt(rawEnergy);
            for (int i = 0; i < width; ++i) {
                const long double expected = want[static_cast<size_t>(i)] * gain;
                // The relative part covers the inverse root's error; the constant 2 covers
                // truncation, which dominates for lines whose expected value is close to 0.
                ASSERT_LT(std::fabs(v[static_cast<size_t>(i)] - expected), std::fabs(expected) * 2e-3L + 2.0L)
                    << "width=" << width << " nrg=" << nrg << " i=" << i;
            }
        }
    }
}

// Covers the inputs at which the formula has no usable answer: a zero energy, which has no inverse
// root, and noise energies at both ends of int16_t, where the shift count must be limited in
// either direction.
TEST(NormalizeNoiseBand, ZeroEnergyAndExtremeEnergiesStayBounded) {
    int32_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(NormalizeNoiseBand(zeros, 4, 100), 0u);
    int32_t small[4] = {15, -15, 3, 0};   // squares >> 8 are all 0
    EXPECT_EQ(NormalizeNoiseBand(small, 4, 100), 0u);
    EXPECT_EQ(small[0], 15) << "a band of zero energy is left unchanged";
    int32_t loud[4] = {-32768, -32768, -32768, -32768};
    const uint32_t m = NormalizeNoiseBand(loud, 4, INT16_MAX);
    EXPECT_LT(loud[0], 0);
    // All four lines are equal and negative, so the OR of magnitudes is just the negated line.
    // Together with loud[0] < 0 this shows that the largest gain did not wrap the sign.
    EXPECT_EQ(m, static_cast<uint32_t>(-loud[0]));
    int32_t quiet[4] = {-32768, 100, 32767, -5};
    NormalizeNoiseBand(quiet, 4, INT16_MIN);
    // With the smallest energy the right shift removes all magnitude bits, and an arithmetic shift
    // floors: positive values end at 0 and negative ones at -1, even -5.
    EXPECT_EQ(std::vector<int32_t>(quiet, quiet + 4), (std::vector<int32_t>{-1, 0, 0, -1}));
    std::vector<int32_t> whole = Raw(7, 1024);   // energy past 2^30: scaled down, no overflow
    EXPECT_GT(NormalizeNoiseBand(whole.data(), 1024, 60), 0u);
}

// The flags of a row of codebooks against a byte-by-byte scan: every count
// from below 0 to past the row, rows without, with some and with only noise
// bands, and noise bytes past the count (stale entries) that must not show.
TEST(NoiseEntryFlags, MatchesAByteScan) {
    uint32_t state = 7;
    for (int density : {0, 1, 3, 8}) {   // noise in density of 8 entries
        for (int entries = -1; entries <= kMaxBandEntries + 1; ++entries) {
            uint8_t row[kMaxBandEntries];
            for (uint8_t& c : row) {
                state = state * 1664525u + 1013904223u;
                // The top three state bits give 0 to 7, so density 3 makes about 3 of 8 entries
                // noise and density 8 makes all of them noise. The other codebooks come from
                // different state bits.
                c = (state >> 29) < static_cast<uint32_t>(density) ? uint8_t{NOISE_HCB}
                                                                   : static_cast<uint8_t>((state >> 12) % 16);
                // The random codebook can itself come out as NOISE_HCB, so the row meant to hold
                // no noise needs it replaced.
                if (c == NOISE_HCB && density == 0) c = 12;
            }
            uint64_t want[2] = {0, 0};
            for (int i = 0; i < entries && i < kMaxBandEntries; ++i) {
                // Entry i is bit i & 63 of word i >> 6: entry 70 would be bit 6 of word 1.
                if (row[i] == NOISE_HCB) want[i >> 6] |= uint64_t{1} << (i & 63);
            }
            // Starts with all bits set, so the routine has to write both words itself, also for
            // counts of 0 and -1, where the result is two zero words.
            uint64_t got[2] = {~uint64_t{0}, ~uint64_t{0}};
            NoiseEntryFlags(row, entries, got);
            ASSERT_EQ(got[0], want[0]) << "entries " << entries << " density " << density;
            ASSERT_EQ(got[1], want[1]) << "entries " << entries << " density " << density;
        }
    }
}

// Tries each start and length that stays within the 128 flags. With first 60 and count 8, the run
// takes the top four bits of word 0 (8) and the low four of word 1 (1), giving 0x18. Counts 0 and
// 64 are the ends where a plain mask shift would break down.
TEST(NoiseEntryFlags, FlagRunTakesTheBitsFromEitherWord) {
    const uint64_t flags[2] = {0x8123456789ABCDEFull, 0x0FEDCBA987654321ull};
    const auto bit = [&](int i) { return i < 128 ? (flags[i >> 6] >> (i & 63)) & 1 : 0; };
    for (int first = 0; first < 128; ++first) {
        for (int count = 0; count <= 64 && first + count <= 128; ++count) {
            uint64_t want = 0;
            for (int i = 0; i < count; ++i) want |= bit(first + i) << i;
            ASSERT_EQ(FlagRun(flags, first, count), want) << "first " << first << " count " << count;
        }
    }
}

TEST(NoiseSubstitution, MissingHandleOrStateIsRefused) {
    EXPECT_EQ(ApplyNoiseSubstitution(nullptr, 0), -1);
    // A value-initialised handle has a null Core, so this is the missing state, as opposed to the
    // missing handle above.
    AacDecHandle handle{};
    EXPECT_EQ(ApplyNoiseSubstitution(&handle, 0), -1);
}

TEST(NoiseSubstitution, SingleChannelFillsItsNoiseBands) {
    SpectralState s;
    s.Handle.ElementId = ID_SCE;
    s.SetLong(0, 4);
    s.SetBand(0, 2, NOISE_HCB, 60);   // words 8..11
    s.Core->NoisePresent[0] = 1;
    s.Core->Headroom[0] = 31;
    // Guard words on either side of the noise band, which must come through unchanged.
    s.Core->SpecCoef[0][7] = 5;
    s.Core->SpecCoef[0][12] = 6;
    ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0);
    EXPECT_EQ(Row(s, 0, 8, 4), (std::vector<int32_t>{470967, 555784, -360091, -662674}));
    EXPECT_EQ(s.Core->SpecCoef[0][7], 5);
    EXPECT_EQ(s.Core->SpecCoef[0][12], 6);
    // One of the 12 leading zeros is the sign bit, which leaves 11.
    EXPECT_EQ(s.Core->Headroom[0], 11) << "OR 1015743 has 12 leading zeros";
    int32_t seed = 0;
    // Four lines mean four steps of the generator, with the state written back for the next band
    // or channel.
    for (int i = 0; i < 4; ++i) NoiseRandomNext(&seed);
    EXPECT_EQ(s.Core->NoiseSeed, seed);
    s.Core->Headroom[0] = 3;
    ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0);
    // The second call draws new values, but at nrg 60 a band's amplitude is bounded by about 2^20,
    // which leaves far more room than 3 bits. Headroom is a minimum over what the row holds, so
    // the smaller value must stay.
    EXPECT_EQ(s.Core->Headroom[0], 3) << "only lowered";
}

// The band is marked as noise, but NoisePresent is still 0 from the fixture. That flag alone
// decides: the call succeeds without touching the seed or the row.
TEST(NoiseSubstitution, NothingHappensWithoutNoisePresent) {
    SpectralState s;
    s.SetLong(0, 1);
    s.SetBand(0, 0, NOISE_HCB, 60);
    s.Core->NoiseSeed = 1234;
    ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0);
    EXPECT_EQ(s.Core->NoiseSeed, 1234);
    EXPECT_EQ(s.Core->SpecCoef[0][0], 0);
}

// A channel pair at 48 kHz, long window, band 0 (words 0..3) noise in the
// rows listed, noise energies 60 (row 0) and 64 (row 1).
struct NoisePair : SpectralState {
    // Both rows start filled with 5 so that a band left alone can be told from one that was
    // written. A row without noise gets codebook 1 but keeps its scale factor.
    NoisePair(int elementId, int commonWindow, int msMask, bool msBit, bool noise0, bool noise1) {
        Handle.ElementId = elementId;
        Core->CommonWindow = commonWindow;
        Core->MsMaskPresent = msMask;
        SetLong(0, 1);
        SetLong(1, 1);
        SetBand(0, 0, noise0 ? NOISE_HCB : 1, 60);
        SetBand(1, 0, noise1 ? NOISE_HCB : 1, 64);
        Core->NoisePresent[0] = noise0;
        Core->NoisePresent[1] = noise1;
        if (msBit) SetMsUsed(0);
        for (int i = 0; i < 4; ++i) {
            Core->SpecCoef[0][i] = 5;
            Core->SpecCoef[1][i] = 5;
        }
        Core->Headroom[0] = 31;
        Core->Headroom[1] = 31;
    }
    // Counts generator steps by replaying from seed 0 until the stored state is met. The
    // comparison comes before the step, so an unused generator gives 0; -1 means the state was not
    // among the first 64.
    int Draws() const {
        int32_t seed = 0;
        for (int n = 0; n < 64; ++n) {
            if (seed == Core->NoiseSeed) return n;
            NoiseRandomNext(&seed);
        }
        return -1;
    }
};

// Channel 1 reuses channel 0's draws only with a channel pair element, a common window, noise in
// both rows, and either mask 2 or mask 1 with the band's ms_used bit. What is shared are the raw
// values: each channel scales them with its own energy, so 64 against 60 doubles the amplitude.
// Channel 0 has to be processed first.
TEST(NoiseSubstitution, ChannelPairSharesCorrelatedNoiseOnly) {
    const std::vector<int32_t> first = Raw(0, 4);
    int32_t seed4 = 0;
    for (int i = 0; i < 4; ++i) NoiseRandomNext(&seed4);
    const std::vector<int32_t> second = Raw(seed4, 4);
    const std::vector<int32_t> untouched = {5, 5, 5, 5};
    struct Case {
        int ElementId, CommonWindow, MsMask; bool MsBit, Noise0, Noise1;
        std::vector<int32_t> Row0, Row1; int Draws; const char* Why;
    };
    // Draws tells the cases apart: 4 when the values are shared or only one row has noise, 8 when
    // both draw. With noise in channel 1 only, row 1 gets the first four values, since channel 0
    // has drawn none.
    const Case cases[] = {
        {ID_CPE, 1, 1, true, true, true, Scaled(first, 60), Scaled(first, 64), 4, "ms_used: correlated"},
        {ID_CPE, 1, 2, false, true, true, Scaled(first, 60), Scaled(first, 64), 4, "mask 2: correlated"},
        {ID_CPE, 1, 1, false, true, true, Scaled(first, 60), Scaled(second, 64), 8, "ms_used clear: fresh"},
        {ID_CPE, 1, 0, true, true, true, Scaled(first, 60), Scaled(second, 64), 8, "mask 0: fresh"},
        {ID_CPE, 0, 2, true, true, true, Scaled(first, 60), Scaled(second, 64), 8, "no common window"},
        {ID_CPE, 1, 2, true, false, true, untouched, Scaled(first, 64), 4, "noise in channel 1 only"},
        {ID_CPE, 1, 2, true, true, false, Scaled(first, 60), untouched, 4, "noise in channel 0 only"},
        {ID_LFE, 1, 2, true, true, true, Scaled(first, 60), Scaled(second, 64), 8, "lfe never shares"},
        {ID_SCE, 1, 2, true, true, true, Scaled(first, 60), Scaled(second, 64), 8, "sce never shares"},
    };
    for (const Case& c : cases) {
        NoisePair s(c.ElementId, c.CommonWindow, c.MsMask, c.MsBit, c.Noise0, c.Noise1);
        ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0) << c.Why;
        ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 1), 0) << c.Why;
        EXPECT_EQ(Row(s, 0, 0, 4), c.Row0) << c.Why;
        EXPECT_EQ(Row(s, 1, 0, 4), c.Row1) << c.Why;
        EXPECT_EQ(s.Draws(), c.Draws) << c.Why;
    }
}

TEST(NoiseSubstitution, ChannelOneReadsTheMsUsedFlagOfItsGroup) {
    // Short windows in groups of 3 and 5, max_sfb 2, band 1 noise in both
    // channels. Only flag 3 (group 1, band 1) is set: group 0 draws fresh
    // values for channel 1, group 1 keeps channel 0's. A cursor running on
    // per window would see flag 3 in window 1 already.
    SpectralState s;
    s.Handle.ElementId = ID_CPE;
    s.Core->CommonWindow = 1;
    s.Core->MsMaskPresent = 1;
    s.SetShort(0, 2, {3, 5});
    s.SetShort(1, 1, {8});   // stale: channel 1 uses Ics[0]
    // Entries are g * max_sfb + sfb, so with max_sfb 2 these are band 1 of group 0 and band 1 of
    // group 1.
    for (int entry : {1, 3}) {
        s.SetBand(0, entry, NOISE_HCB, 60);
        s.SetBand(1, entry, NOISE_HCB, 64);
    }
    s.SetMsUsed(3);
    s.Core->NoisePresent[0] = 1;
    s.Core->NoisePresent[1] = 1;
    ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0);
    ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 1), 0);
    const std::vector<int32_t> raw = Raw(0, 44);
    auto slice = [&](int from) { return std::vector<int32_t>(raw.begin() + from, raw.begin() + from + 4); };
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(Row(s, 0, 128 * w + 4, 4), Scaled(slice(4 * w), 60)) << "w=" << w;
        // Channel 0 uses draws 0 to 31, four per window. Windows 0 to 2 of channel 1 continue with
        // fresh ones, window 2 from draw 40, while windows 3 to 7 repeat channel 0's, window 3
        // from draw 12.
        const int source = w < 3 ? 32 + 4 * w : 4 * w;
        EXPECT_EQ(Row(s, 1, 128 * w + 4, 4), Scaled(slice(source), 64)) << "w=" << w;
    }
    int32_t seed = 0;
    for (int i = 0; i < 44; ++i) NoiseRandomNext(&seed);
    EXPECT_EQ(s.Core->NoiseSeed, seed) << "32 draws for channel 0, 12 for channel 1";
}

TEST(NoiseSubstitution, EveryWindowOfAGroupDrawsItsOwnValues) {
    SpectralState s;
    s.SetShort(0, 2, {2, 6});
    s.SetBand(0, 1, NOISE_HCB, 60);   // group 0, band 1: words 4..7 of windows 0 and 1
    s.SetBand(0, 2, NOISE_HCB, 60);   // group 1, band 0: words 0..3 of windows 2..7
    s.Core->NoisePresent[0] = 1;
    ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0);
    const std::vector<int32_t> raw = Raw(0, 32);
    for (int w = 0; w < 8; ++w) {
        // Entry 1 puts the noise of group 0 at word 4 of its windows, entry 2 that of group 1 at
        // word 0. The draws still run on from window to window across the group border.
        const int at = w < 2 ? 4 : 0;
        std::vector<int32_t> want(raw.begin() + 4 * w, raw.begin() + 4 * w + 4);
        EXPECT_EQ(Row(s, 0, 128 * w + at, 4), Scaled(want, 60)) << "w=" << w;
    }
    EXPECT_EQ(s.Core->SpecCoef[0][0], 0) << "window 0 band 0 is not noise";
}

// The band's width comes out negative, -1024, and must count as empty: no draws, no writes, and no
// change to Headroom.
TEST(NoiseSubstitution, ZeroWidthNoiseBandDrawsNothing) {
    SpectralState s;
    s.SetLong(0, 50);                 // 48 kHz: band 49 runs from 1024 to 0
    s.SetBand(0, 49, NOISE_HCB, 60);
    s.Core->NoisePresent[0] = 1;
    s.Core->Headroom[0] = 31;
    ASSERT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0);
    EXPECT_EQ(s.Core->NoiseSeed, 0);
    EXPECT_EQ(s.Core->Headroom[0], 31);
}

TEST(NoiseSubstitution, LayoutOutsideTheTablesOrTheRowIsRefused) {
    SpectralState s;
    s.SetLong(0, 1);
    s.Core->NoisePresent[0] = 1;
    // Two long windows in the group would reach past the channel's row.
    s.Core->Ics[0].window_group_length[0] = 2;
    EXPECT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), -1);
    // Restored so that the next refusal comes from the sample rate index alone.
    s.Core->Ics[0].window_group_length[0] = 1;
    s.Core->SampleRateIndex = 12;
    EXPECT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), -1);
    EXPECT_EQ(ApplyNoiseSubstitution(&s.Handle, 2), -1);
}

// Every vector level against the portable code on whole channel pairs: short
// windows in groups of 3 and 5 with noise in random bands of both channels
// (4 to 16 lines at 48 kHz, the widths the AVX2 level keeps in registers),
// random ms_used flags, then a long window with wide bands; rows, generator
// state and Headroom must agree.
TEST(NoiseSubstitution, EveryLevelGivesThePortableResult) {
    struct Result {
        std::vector<int32_t> Rows;
        int32_t Seed;
        int Headroom0, Headroom1;
    };
    auto run = [](SimdLevel level, bool shortWindows, uint32_t pattern) {
        SpectralState s;
        // Overrides the best level that the fixture selects. All other inputs depend only on the
        // arguments, so two runs differ in nothing but the level.
        s.Core->SimdLevel = level;
        s.Handle.ElementId = ID_CPE;
        s.Core->CommonWindow = 1;
        s.Core->MsMaskPresent = 1;
        s.Core->NoiseSeed = 0x13572468;
        const int maxSfb = shortWindows ? 14 : 40;
        if (shortWindows) {
            // Only Ics[0] is laid out, because with a common window channel 1 takes its layout
            // from there.
            s.SetShort(0, maxSfb, {3, 5});
        } else {
            s.SetLong(0, maxSfb);
        }
        const int entries = shortWindows ? 2 * maxSfb : maxSfb;
        uint32_t bits = pattern;
        for (int j = 0; j < entries; ++j) {
            bits = bits * 1103515245u + 12345u;
            // About two thirds of the bands are noise, with energies from -40 to 159, which
            // reaches right shifts, left shifts and the shift limit.
            s.SetBand(0, j, (bits >> 20) % 3 != 0 ? NOISE_HCB : 1, static_cast<int>((bits >> 8) % 200) - 40);
            s.SetBand(1, j, (bits >> 24) % 3 != 0 ? NOISE_HCB : 1, static_cast<int>((bits >> 12) % 200) - 40);
            if ((bits >> 28) & 1) s.SetMsUsed(j);
        }
        for (int ch = 0; ch < 2; ++ch) {
            s.Core->NoisePresent[ch] = 1;
            s.Core->Headroom[ch] = 31;
        }
        EXPECT_EQ(ApplyNoiseSubstitution(&s.Handle, 0), 0);
        EXPECT_EQ(ApplyNoiseSubstitution(&s.Handle, 1), 0);
        Result r{Row(s, 0, 0, 1024), s.Core->NoiseSeed, s.Core->Headroom[0], s.Core->Headroom[1]};
        const std::vector<int32_t> row1 = Row(s, 1, 0, 1024);
        r.Rows.insert(r.Rows.end(), row1.begin(), row1.end());
        return r;
    };
    for (SimdLevel level : testsimd::RunnableSimdLevels()) {
        for (bool shortWindows : {true, false}) {
            for (uint32_t pattern = 1; pattern <= 6; ++pattern) {
                const Result want = run(SIMD_PORTABLE, shortWindows, pattern);
                const Result got = run(level, shortWindows, pattern);
                const std::string where = std::string(testsimd::SimdLevelName(level)) +
                                          (shortWindows ? " short" : " long") + " pattern " +
                                          std::to_string(pattern);
                EXPECT_EQ(want.Rows, got.Rows) << where;
                EXPECT_EQ(want.Seed, got.Seed) << where;
                EXPECT_EQ(want.Headroom0, got.Headroom0) << where;
                EXPECT_EQ(want.Headroom1, got.Headroom1) << where;
                // Guards against an empty comparison: two runs that drew nothing would agree as
                // well.
                EXPECT_NE(want.Seed, 0x13572468) << where << ": noise drawn";
            }
        }
    }
}

}  // namespace

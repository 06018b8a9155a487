// Joint stereo: which elements and bands take M/S or intensity, the halved
// M/S path, intensity scaling and saturation, ms_used by group, guard bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "spectral/joint_stereo.h"
#include "spectral_fixture.h"
#include "support/simd_levels.h"

namespace {

using namespace fixaac;
using spectraltest::SpectralState;

// A common-window channel pair at 48 kHz with max_sfb long bands of 4 lines
// (bands 0..10 are 4 wide), both rows holding l and r in every coded line.
struct PairState : SpectralState {
    // Headroom starts at 31, the count the M/S cases expect for an all-zero result, so a nonzero
    // result written by the call shows up as a lower number. Tests that need short windows pass 0
    // here and call SetShort afterwards.
    explicit PairState(int maxSfb, int msMaskPresent) {
        Handle.ElementId = ID_CPE;
        Core->CommonWindow = 1;
        Core->MsMaskPresent = msMaskPresent;
        SetLong(0, maxSfb);
        Core->Headroom[0] = 31;
        Core->Headroom[1] = 31;
    }
    // The range is half open and the same value goes to every line in it. The default covers the
    // whole 1024-line row, so lines above max_sfb are filled too and can be checked for being left
    // alone.
    void Fill(int32_t l, int32_t r, int from = 0, int to = 1024) {
        for (int i = from; i < to; ++i) {
            Core->SpecCoef[0][i] = l;
            Core->SpecCoef[1][i] = r;
        }
    }
    int32_t L(int i) const { return Core->SpecCoef[0][i]; }
    int32_t R(int i) const { return Core->SpecCoef[1][i]; }
};

TEST(JointStereo, MissingHandleOrStateIsRefused) {
    EXPECT_EQ(ApplyJointStereo(nullptr), -1);
    // Value initialisation leaves the handle's pointers null, so this call covers a handle that
    // exists but has no decoder state behind it.
    AacDecHandle handle{};
    EXPECT_EQ(ApplyJointStereo(&handle), -1);
}

// A pair that needs no joint stereo is a success, not an error: the call returns 0 and leaves
// lines and headroom as they were. Refusal with -1 is kept for null pointers and bad layouts.
TEST(JointStereo, OnlyACommonWindowPairIsProcessed) {
    struct Case { int ElementId, CommonWindow, MsMask, Intensity; const char* Why; };
    const Case cases[] = {
        {ID_CPE, 0, 2, 1, "pair without common window, intensity codebook in the right channel"},
        {ID_SCE, 1, 2, 1, "single channel element with a stale common window"},
        {ID_LFE, 1, 2, 1, "lfe channel element"},
        {ID_CPE, 1, 0, 0, "no M/S mask and no intensity band"},
    };
    for (const Case& c : cases) {
        PairState s(2, c.MsMask);
        s.Handle.ElementId = c.ElementId;
        s.Core->CommonWindow = c.CommonWindow;
        // In the last case this flag is 0 while band 0 still carries an intensity codebook. The
        // right lines must stay at 7, so with mask 0 the flag, not the codebook, decides whether
        // the pair is worked on.
        s.Core->IntensityPresent[1] = c.Intensity;
        s.SetBand(1, 0, INTENSITY_HCB, 0);
        s.Fill(100, 7);
        EXPECT_EQ(ApplyJointStereo(&s.Handle), 0) << c.Why;
        EXPECT_EQ(s.L(0), 100) << c.Why;
        EXPECT_EQ(s.R(0), 7) << c.Why;
        EXPECT_EQ(s.R(4), 7) << c.Why;
        EXPECT_EQ(s.Core->Headroom[0], 31) << c.Why;
    }
}

// The wanted headroom is the leading zero count of the result's magnitude, less one for the sign.
// 8 has 28 leading zeros and gives 27; INT32_MIN has magnitude 2^31 with none and gives -1; an
// all-zero channel gives 31.
TEST(JointStereo, MidSideSumAndDifferenceIncludingTheHalvedPath) {
    struct Case { int32_t L, R, WantL, WantR; int WantHeadroomL, WantHeadroomR; const char* Why; };
    // On the halved path both inputs are shifted right by 1, added, clipped to 31 bits and
    // doubled. For 2^30 + 2^30 the halves sum to 2^30, clip to 2^30 - 1 and double to 2^31 - 2.
    // For (2^30 + 3, 1) the halves are 2^29 + 1 and 0, so sum and difference are both 2^30 + 2.
    const Case cases[] = {
        {5, 3, 8, 2, 27, 29, "plain 32-bit sum"},
        {-7, 9, 2, -16, 29, 26, "signs"},
        {(1 << 30) - 1, (1 << 30) - 1, INT32_MAX - 1, 0, 0, 31, "just below 2^30: plain path"},
        {1 << 30, 1 << 30, INT32_MAX - 1, 0, 0, 31, "2^30 + 2^30 halves and saturates to 2^31 - 2"},
        {1 << 30, -(1 << 30), 0, INT32_MAX - 1, 31, 0, "difference saturates"},
        {-(1 << 30), -(1 << 30), INT32_MIN, 0, -1, 31, "-2^31 fits the halved range"},
        {INT32_MIN, INT32_MIN, INT32_MIN, 0, -1, 31, "most negative inputs"},
        {INT32_MAX, INT32_MIN, -2, INT32_MAX - 1, 29, 0, "extremes"},
        {(1 << 30) + 3, 1, (1 << 30) + 2, (1 << 30) + 2, 0, 0, "halving drops the low bits"},
    };
    for (const Case& c : cases) {
        PairState s(1, 2);
        s.Fill(c.L, c.R, 0, 4);
        ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
        EXPECT_EQ(s.L(0), c.WantL) << c.Why;
        EXPECT_EQ(s.R(0), c.WantR) << c.Why;
        EXPECT_EQ(s.Core->Headroom[0], c.WantHeadroomL) << c.Why;
        EXPECT_EQ(s.Core->Headroom[1], c.WantHeadroomR) << c.Why;
    }
}

TEST(JointStereo, MaskSelectsBandsAndSkipsNoiseAndZeroWidth) {
    // ms_mask_present 1: bands 0 and 2 flagged. Band 1 unflagged, band 3
    // flagged but noise coded in the right channel, band 4 flagged with a
    // zero right codebook: left = l, right = l.
    PairState s(5, 1);
    s.SetMsUsed(0);
    s.SetMsUsed(2);
    s.SetMsUsed(3);
    s.SetMsUsed(4);
    s.SetBand(1, 0, 1, 100);
    s.SetBand(1, 1, 1, 100);
    s.SetBand(1, 2, 1, 100);
    s.SetBand(1, 3, NOISE_HCB, 0);
    s.SetBand(1, 4, ZERO_HCB, 0);
    s.Fill(10, 4, 0, 16);
    s.Fill(10, 0, 16, 24);
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    // A processed band goes from (10, 4) to (14, 6), and band 4 from (10, 0) to (10, 10), which
    // shows that a zero codebook on the right does not switch M/S off.
    const int32_t wantL[5] = {14, 10, 14, 10, 10};
    const int32_t wantR[5] = {6, 4, 6, 4, 10};
    for (int band = 0; band < 5; ++band) {
        EXPECT_EQ(s.L(4 * band + 3), wantL[band]) << "band " << band;
        EXPECT_EQ(s.R(4 * band + 3), wantR[band]) << "band " << band;
    }
    EXPECT_EQ(s.L(20), 10) << "above max_sfb";
    EXPECT_EQ(s.R(20), 0) << "above max_sfb";
}

TEST(JointStereo, MaskTwoAppliesToEveryBandWithoutReadingMsUsed) {
    PairState s(3, 2);
    s.SetBand(1, 1, INTENSITY_HCB, 0);   // intensity, never M/S
    s.Core->IntensityPresent[1] = 1;
    s.Fill(8, 2, 0, 12);
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    EXPECT_EQ(s.L(0), 10);
    EXPECT_EQ(s.R(0), 6);
    EXPECT_EQ(s.L(5), 8) << "intensity band: left unchanged";
    EXPECT_EQ(s.R(5), 8) << "is_position 0, in phase, no sign inversion under mask 2";
    EXPECT_EQ(s.L(9), 10);
}

TEST(JointStereo, MaskTwoIgnoresMsUsedAndNeverInvertsTheIntensitySign) {
    // Every ms_used bit set: under ms_mask_present 2 they must change
    // nothing. Right codebooks: out-of-phase and in-phase intensity, noise,
    // spectral.
    PairState s(4, 2);
    // If these bits were read under mask 2, the intensity signs would flip and bands 0 and 1 would
    // come out as 8 and -8 instead of -8 and 8.
    for (uint8_t& byte : s.Core->MsUsed) byte = 0xFF;
    s.SetBand(1, 0, INTENSITY_HCB2, 0);
    s.SetBand(1, 1, INTENSITY_HCB, 0);
    s.SetBand(1, 2, NOISE_HCB, 0);
    s.SetBand(1, 3, 1, 100);
    s.Core->IntensityPresent[1] = 1;
    s.Fill(8, 2, 0, 16);
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    const int32_t wantL[4] = {8, 8, 8, 10};
    const int32_t wantR[4] = {-8, 8, 2, 6};
    for (int band = 0; band < 4; ++band) {
        EXPECT_EQ(s.L(4 * band + 1), wantL[band]) << "band " << band;
        EXPECT_EQ(s.R(4 * band + 1), wantR[band]) << "band " << band;
    }
}

TEST(JointStereo, RightChannelsBandDataDecides) {
    // Left codebooks noise and intensity (left lines still zero), right
    // codebooks spectral and flagged: M/S sums with the zero left values.
    PairState s(2, 1);
    s.SetMsUsed(0);
    s.SetMsUsed(1);
    s.SetBand(0, 0, NOISE_HCB, 0);
    s.SetBand(0, 1, INTENSITY_HCB, 4);
    s.SetBand(1, 0, 1, 100);
    s.SetBand(1, 1, 5, 100);
    // The intensity flag and codebook of the left channel must have no effect. With them ignored,
    // (0, 9) becomes (0 + 9, 0 - 9) on all eight lines.
    s.Core->IntensityPresent[0] = 1;
    s.Fill(0, 9, 0, 8);
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.L(i), 9) << i;
        EXPECT_EQ(s.R(i), -9) << i;
    }
}

// The right line is the high word of left * scale, shifted by 2 minus the whole octaves in
// is_position. At position 0 the scale is 2^30, so 1000 gives 250 and then 250 << 2 = 1000; at
// position 4 the shift is 1 and the result is 500. The left line must come out unchanged.
TEST(JointStereo, IntensityScalesTheLeftChannel) {
    struct Case { int Codebook, IsPosition, MsMask, MsBit; int32_t Left, Want; const char* Why; };
    // The high word rounds toward minus infinity: -1001 / 4 becomes -251, and << 2 makes it -1004.
    // For position -40 the shift is 12, so the product 2^26 is first clipped to 2^19 - 1, and
    // shifting that by 12 gives 2^31 - 4096.
    const Case cases[] = {
        {INTENSITY_HCB, 0, 0, 0, 1000, 1000, "is_position 0: +left"},
        {INTENSITY_HCB, 0, 0, 0, 1001, 1000, "truncation of the Q30 product then shift 2"},
        {INTENSITY_HCB, 0, 0, 0, -1001, -1004, "floor, not toward zero"},
        {INTENSITY_HCB, 4, 0, 0, 1000, 500, "is_position 4 halves"},
        {INTENSITY_HCB, 8, 0, 0, 1000, 250, "is_position 8 quarters (shift 0)"},
        {INTENSITY_HCB2, 0, 0, 0, 1000, -1000, "out of phase"},
        {INTENSITY_HCB2, 0, 0, 0, 1001, -1004, "negative scale inside the product, not a negated product"},
        {INTENSITY_HCB2, 0, 0, 0, -1001, 1000, "out of phase, negative left"},
        {INTENSITY_HCB, 0, 1, 1, 1000, -1000, "ms_used inverts the phase"},
        {INTENSITY_HCB2, 0, 1, 1, 1000, 1000, "ms_used inverts the phase back"},
        {INTENSITY_HCB, 0, 1, 0, 1000, 1000, "ms_used clear"},
        {INTENSITY_HCB, -1, 0, 0, 1 << 20, 1246972, "2^(1/4): mh(2^20, 1276901417) << 2"},
        {INTENSITY_HCB, -40, 0, 0, 1 << 28, INT32_MAX - 4095, "saturates to 20 bits, then << 12"},
        {INTENSITY_HCB, -40, 0, 0, -(1 << 28), INT32_MIN, "negative saturation"},
        {INTENSITY_HCB, -200, 0, 0, 8, 1 << 30, "shift capped at 30, saturated to 2 bits first"},
        {INTENSITY_HCB, -200, 0, 0, 4, 1 << 30, "product 1 fits 2 bits: 1 << 30"},
        {INTENSITY_HCB, -200, 0, 0, -4, -(1 << 30), "product -1: -(1 << 30)"},
        {INTENSITY_HCB, -112, 0, 0, 4, 1 << 30, "is_position -112: shift exactly 30"},
        {INTENSITY_HCB, -108, 0, 0, 4, 1 << 29, "is_position -108: shift 29"},
        {INTENSITY_HCB, 200, 0, 0, 1 << 30, 0, "large positive is_position: shift right by 31"},
        {INTENSITY_HCB, 200, 0, 0, -(1 << 30), -1, "arithmetic shift of a negative product"},
    };
    for (const Case& c : cases) {
        PairState s(1, c.MsMask);
        s.Core->IntensityPresent[1] = 1;
        s.SetBand(1, 0, c.Codebook, c.IsPosition);
        if (c.MsBit) s.SetMsUsed(0);
        // The 77 in the right channel matches no wanted value, so a band that was skipped by
        // mistake cannot pass.
        s.Fill(c.Left, 77, 0, 4);
        ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
        EXPECT_EQ(s.L(0), c.Left) << c.Why;
        EXPECT_EQ(s.R(0), c.Want) << c.Why;
    }
}

TEST(JointStereo, ZeroWidthBandPastTheRatesTableIsSkippedAndTheNextTableFollows) {
    // 48 kHz: band 49 runs from 1024 back to 0; band 50 is words 0..3 of the
    // 32 kHz table, so those lines take M/S a second time.
    PairState s(51, 2);
    s.SetBand(1, 49, INTENSITY_HCB, 0);   // zero width: no intensity either
    s.Core->IntensityPresent[1] = 1;
    s.Fill(5, 3);
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    EXPECT_EQ(s.L(0), 10) << "(5, 3) -> (8, 2) -> (10, 6)";
    EXPECT_EQ(s.R(0), 6);
    EXPECT_EQ(s.L(4), 8) << "band 1 once";
    EXPECT_EQ(s.R(4), 2);
    EXPECT_EQ(s.L(1023), 8) << "band 48 once";
    EXPECT_EQ(s.R(1023), 2);
}

// A flag or band index is group * max_sfb + band, and the windows of a group share it. Group 0 is
// windows 0..1, group 1 is 2..4 and group 2 is 5..7.
TEST(JointStereo, ShortWindowGroupsShareTheirMsBitsAndIntensityPositions) {
    // Groups of 2, 3 and 3 windows, max_sfb 5: the cursor moves by 5 flags
    // per group. Flag 8 (group 1, band 3) is bit 0 of byte 1.
    PairState s(0, 1);
    s.SetShort(0, 5, {2, 3, 3});
    s.SetMsUsed(8);
    s.SetBand(1, 10 + 1, INTENSITY_HCB, 4);   // group 2, band 1: halves
    s.Core->IntensityPresent[1] = 1;
    // The other 14 entries get a spectral codebook, so index 11 is the sole intensity band and
    // flag 8 the sole M/S band.
    for (int e = 0; e < 15; ++e) {
        if (e != 11) s.SetBand(1, e, 1, 100);
    }
    s.Fill(12, 4);
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    for (int w = 0; w < 8; ++w) {
        const int base = 128 * w;
        const bool group1 = w >= 2 && w < 5;
        const bool group2 = w >= 5;
        EXPECT_EQ(s.L(base + 12), group1 ? 16 : 12) << "band 3, w=" << w;
        EXPECT_EQ(s.R(base + 12), group1 ? 8 : 4) << "band 3, w=" << w;
        EXPECT_EQ(s.R(base + 4), group2 ? 6 : 4) << "band 1, w=" << w;
        EXPECT_EQ(s.L(base + 0), 12) << "band 0 unflagged, w=" << w;
    }
}

// One window band by band, straight from the rules: M/S on every selected
// band of positive width, intensity from the left line, nothing otherwise.
void ReferenceWindow(int32_t* left, int32_t* right, const int16_t* b, int mask, const uint8_t* ms,
                     int maxSfb, const uint8_t* cbs, const int16_t* sfs, int32_t* headroom) {
    // Clips x to 31 signed bits and doubles it, so the result fits 32 bits: 2^30 becomes 2^30 - 1
    // and then 2^31 - 2, while -2^30 fits and becomes -2^31. The shift is done on an unsigned
    // value because shifting a negative one left is not portable.
    auto clip31 = [](int32_t x) {
        if ((x >> 31) != (x >> 30)) x = (x >> 31) ^ 0x3FFFFFFF;
        return static_cast<int32_t>(static_cast<uint32_t>(x) << 1);
    };
    uint32_t orL = 0, orR = 0;
    int pos = 0;
    for (int sfb = 0; sfb < maxSfb; ++sfb) {
        const int width = b[sfb + 1] - b[sfb];
        // The flag counts under mask 1 alone. Under mask 2 it stays 0, and the M/S branch below
        // tests the mask itself, so the bits cannot affect either M/S or the intensity sign.
        const int m = mask == 1 ? (ms[sfb >> 3] >> (sfb & 7)) & 1 : 0;
        int cb = cbs[sfb];
        for (int n = 0; width > 0 && n < width; ++n) {
            int32_t& l = left[pos + n];
            int32_t& r = right[pos + n];
            if (cb == 14 || cb == 15) {
                // The lowest codebook bit picks the sign row: 15 reads row 1, in phase, and 14
                // reads row 0, out of phase. A set flag swaps 14 and 15 through the XOR.
                const int p = (mask == 1 && m == 1 ? cb ^ 1 : cb) & 1;
                // The negated position splits into a quarter step, i & 3, and whole octaves, i >>
                // 2, rounding down. Position 1 gives i = -1, hence quarter step 3 and octave -1,
                // which together make 2^(3/4 - 1) = 2^(-1/4).
                const int i = -sfs[sfb];
                int32_t v = static_cast<int32_t>((int64_t{l} * IntensityScale[p][i & 3]) >> 32);
                const int shift = (i >> 2) + 2;
                if (shift > 0) {
                    const int sh = shift < 30 ? shift : 30;
                    // Saturation comes before the left shift, so that no significant bits are
                    // lost: v must fit 32 - sh signed bits. With sh = 30 the range is -2..1, so v
                    // = 2 becomes 1 and ends as 2^30.
                    if ((v >> 31) != (v >> (31 - sh))) v = (v >> 31) ^ ((int32_t{1} << (31 - sh)) - 1);
                    v = static_cast<int32_t>(static_cast<uint32_t>(v) << sh);
                } else {
                    // The count is capped at 31 because shifting a 32-bit value by 32 or more is
                    // undefined. At 31 a negative v ends as -1 and others as 0.
                    v >>= -shift < 31 ? -shift : 31;
                }
                r = v;
                // The magnitude is taken in 64 bits because negating INT32_MIN would overflow an
                // int32. It then sets bit 31 of the OR, which later yields a guard count of -1.
                orR |= static_cast<uint32_t>(v < 0 ? -int64_t{v} : v);
            } else if (cb != 13 && (mask == 2 || m == 1)) {
                const int64_t big = int64_t{1} << 30;
                // The choice is made per line pair, not per band. Below 2^30 in magnitude the
                // plain sum is at most 2^31 - 2 and cannot overflow, and it keeps the low bit that
                // halving would drop.
                const bool halved = l >= big || l <= -big || r >= big || r <= -big;
                // Both results are computed before either is stored, since l and r are references
                // into the rows and the difference needs the old left value.
                const int32_t s = halved ? clip31((l >> 1) + (r >> 1)) : l + r;
                const int32_t d = halved ? clip31((l >> 1) - (r >> 1)) : l - r;
                l = s;
                r = d;
                orL |= static_cast<uint32_t>(s < 0 ? -int64_t{s} : s);
                orR |= static_cast<uint32_t>(d < 0 ? -int64_t{d} : d);
            }
        }
        // The position moves by the width even when it is zero or negative, so pos stays equal to
        // b[sfb] - b[0] and the next band starts where the offset table says.
        pos += width;
    }
    // The zero case is handled apart because __builtin_clz(0) is undefined. One is taken off for
    // the sign bit, so an OR of 8 gives 28 - 1 = 27.
    const int gl = orL == 0 ? 31 : __builtin_clz(orL) - 1;
    const int gr = orR == 0 ? 31 : __builtin_clz(orR) - 1;
    if (gl < headroom[0]) headroom[0] = gl;
    if (gr < headroom[1]) headroom[1] = gr;
}

// JointStereoWindow at every vector level against ReferenceWindow on the
// same window, guard bits starting at 31 and 30.
void ExpectTheBandByBandRules(const std::vector<int32_t>& l0, const std::vector<int32_t>& r0,
                              const std::vector<int16_t>& b, int mask, const std::vector<uint8_t>& ms, int maxSfb,
                              const std::vector<uint8_t>& cbs, const std::vector<int16_t>& sfs, int trial) {
    std::vector<int32_t> wl = l0, wr = r0;
    // The two start values differ so that mixing up the channels shows when nothing is written:
    // the counts must then stay 31 and 30.
    int32_t wantHeadroom[2] = {31, 30};
    ReferenceWindow(wl.data(), wr.data(), b.data(), mask, ms.data(), maxSfb, cbs.data(), sfs.data(), wantHeadroom);
    for (SimdLevel level : testsimd::RunnableSimdLevels()) {
        // The rows are changed in place, so each level starts again from the untouched input and
        // from fresh guard bits.
        std::vector<int32_t> l = l0, r = r0;
        int32_t headroom[2] = {31, 30};
        JointStereoWindow(l.data(), r.data(), b.data(), mask, ms.data(), 0, maxSfb, cbs.data(), sfs.data(),
                          headroom, level);
        ASSERT_EQ(l, wl) << "trial " << trial << " " << testsimd::SimdLevelName(level);
        ASSERT_EQ(r, wr) << "trial " << trial << " " << testsimd::SimdLevelName(level);
        ASSERT_EQ(headroom[0], wantHeadroom[0]) << trial;
        ASSERT_EQ(headroom[1], wantHeadroom[1]) << trial;
    }
}

// The fixed seed gives the same windows on each run, so the trial number in a failure message is
// enough to find the case again.
TEST(JointStereo, RandomWindowsMatchTheBandByBandRules) {
    // Random band widths (some zero or negative), codebooks, ms_used bits,
    // intensity positions and values (small, near 2^30, anything) under each
    // ms_mask_present, at every vector level: M/S runs across bands must give
    // the words and guard bits of the band-by-band rules.
    std::mt19937 rng(41);
    for (int trial = 0; trial < 3000; ++trial) {
        const int maxSfb = 1 + static_cast<int>(rng() % 49);
        std::vector<int16_t> b(static_cast<size_t>(maxSfb) + 1, 0);
        for (int sfb = 0; sfb < maxSfb; ++sfb) {
            int width = 4 * static_cast<int>(rng() % 9);
            // About one band in 16 gets width 0, -4 or -8. A negative width steps back over lines
            // already done, so later bands process them a second time and the order of bands
            // matters.
            if (rng() % 16 == 0) width = -4 * static_cast<int>(rng() % 3);
            int next = b[static_cast<size_t>(sfb)] + width;
            // Clamping keeps the offsets within the 1024-line rows. Both limits are multiples of
            // 4, so the clamped widths are too.
            if (next < 0) next = 0;
            if (next > 1024) next = 1024;
            b[static_cast<size_t>(sfb) + 1] = static_cast<int16_t>(next);
        }
        std::vector<uint8_t> cbs(static_cast<size_t>(maxSfb)), ms(8);
        std::vector<int16_t> sfs(static_cast<size_t>(maxSfb));
        const int runLike = static_cast<int>(rng() % 3);  // mostly spectrum bands, or any codebook
        for (int sfb = 0; sfb < maxSfb; ++sfb) {
            // With runLike 0 all codebooks 0..15 are equally likely. Otherwise about one band in
            // ten is noise or intensity and the rest lie in 0..11, which leaves longer stretches
            // of bands that M/S can run across.
            cbs[static_cast<size_t>(sfb)] =
                static_cast<uint8_t>(runLike == 0 ? rng() % 16 : (rng() % 10 == 0 ? 13 + rng() % 3 : rng() % 12));
            // Positions -100..99 lead to shifts from 27 down to -23, so the caps at 30 and 31 are
            // not reached here; the table in IntensityScalesTheLeftChannel covers them.
            sfs[static_cast<size_t>(sfb)] = static_cast<int16_t>(static_cast<int>(rng() % 200) - 100);
        }
        // With runLike 2 nearly all flags are set, giving long M/S runs, and now and then bit 0 of
        // a byte is cleared to break one. The 8 bytes hold 64 flags, enough for the 49 bands at
        // most.
        for (uint8_t& v : ms) v = static_cast<uint8_t>(runLike == 2 ? 0xFF ^ (rng() % 256 == 0 ? 1 : 0) : rng());
        const int mask = static_cast<int>(rng() % 3);
        std::vector<int32_t> l0(1024), r0(1024);
        // The middle bound makes plain sums come close to the int32 limits, while INT32_MAX stands
        // for unrestricted words.
        const int32_t bound = trial % 3 == 0 ? 1000 : trial % 3 == 1 ? (1 << 30) + 4 : INT32_MAX;
        auto draw = [&rng, bound]() {
            if (bound == INT32_MAX) return static_cast<int32_t>(rng());
            // The modulus 2 * bound + 1 gives the symmetric range -bound..bound. For the largest
            // bound used here it is 2^31 + 9, which still fits an unsigned 32-bit word.
            return static_cast<int32_t>(static_cast<int64_t>(rng() % (2u * static_cast<uint32_t>(bound) + 1)) - bound);
        };
        for (int i = 0; i < 1024; ++i) {
            l0[static_cast<size_t>(i)] = draw();
            r0[static_cast<size_t>(i)] = draw();
        }
        // A failed ASSERT in the helper returns from the helper alone. This wrapper also ends the
        // test at the first bad trial instead of running the remaining ones.
        ASSERT_NO_FATAL_FAILURE(ExpectTheBandByBandRules(l0, r0, b, mask, ms, maxSfb, cbs, sfs, trial));
    }
}

TEST(JointStereo, MoreThan63BandsCrossTheChunkOfBandMasks) {
    // The band masks cover 63 bands at a time: windows of 60 to 64 bands of
    // 16 lines, M/S runs and intensity bands on both sides of band 63, at
    // every vector level, against the band-by-band rules.
    std::mt19937 rng(43);
    for (int trial = 0; trial < 400; ++trial) {
        // 60 to 64 bands of 16 lines cover 960 to 1024 lines, so the widest window fills the row
        // exactly and uses all 64 flags in ms. Only 64 bands go beyond one chunk of 63; the
        // smaller counts test the sizes up to it.
        const int maxSfb = 60 + static_cast<int>(rng() % 5);
        std::vector<int16_t> b(static_cast<size_t>(maxSfb) + 1);
        for (int sfb = 0; sfb <= maxSfb; ++sfb) b[static_cast<size_t>(sfb)] = static_cast<int16_t>(16 * sfb);
        std::vector<uint8_t> cbs(static_cast<size_t>(maxSfb)), ms(8);
        std::vector<int16_t> sfs(static_cast<size_t>(maxSfb));
        for (int sfb = 0; sfb < maxSfb; ++sfb) {
            cbs[static_cast<size_t>(sfb)] = static_cast<uint8_t>(rng() % 6 == 0 ? 13 + rng() % 3 : rng() % 12);
            sfs[static_cast<size_t>(sfb)] = static_cast<int16_t>(static_cast<int>(rng() % 60) - 30);
        }
        // Half of the bytes are all ones, so M/S runs under mask 1 are often long enough to reach
        // across the chunk border.
        for (uint8_t& v : ms) v = static_cast<uint8_t>(rng() % 2 == 0 ? 0xFF : rng());
        const int mask = 1 + static_cast<int>(rng() % 2);
        std::vector<int32_t> l0(1024), r0(1024);
        for (int i = 0; i < 1024; ++i) {
            // The shift varies the size of the input. Unshifted words often need the halved path;
            // from a shift of 2 on, magnitudes are at most 2^29 and the plain path always
            // suffices.
            l0[static_cast<size_t>(i)] = static_cast<int32_t>(rng()) >> (trial % 4);
            r0[static_cast<size_t>(i)] = static_cast<int32_t>(rng()) >> (trial % 4);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectTheBandByBandRules(l0, r0, b, mask, ms, maxSfb, cbs, sfs, trial));
    }
}

// Headroom is a running minimum over what was there before. The first call finds 27 and 29, both
// above the stored 20 and 2, so neither changes.
TEST(JointStereo, GuardBitsAreOnlyLowered) {
    PairState s(1, 2);
    s.Core->Headroom[0] = 20;
    s.Core->Headroom[1] = 2;
    s.Fill(5, 3, 0, 4);   // writes 8 and 2: counts 27 and 29
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    EXPECT_EQ(s.Core->Headroom[0], 20);
    EXPECT_EQ(s.Core->Headroom[1], 2);
    // The same state is used again, so the stored 20 and 2 carry over. The left sum lowers 20 to
    // 1, and the right difference 2^28 counts exactly 2, equal to the stored value.
    s.Fill(1 << 29, 1 << 28, 0, 4);   // left sum 3 * 2^28: count 1
    ASSERT_EQ(ApplyJointStereo(&s.Handle), 0);
    EXPECT_EQ(s.Core->Headroom[0], 1);
    EXPECT_EQ(s.Core->Headroom[1], 2);
}

TEST(JointStereo, LayoutOutsideTheTablesOrTheRowsIsRefused) {
    PairState twoLong(1, 2);
    // One long window already fills the 1024 lines of a row, so a second one in the group would
    // run past its end.
    twoLong.Core->Ics[0].window_group_length[0] = 2;   // two long windows
    EXPECT_EQ(ApplyJointStereo(&twoLong.Handle), -1);
    PairState badRate(1, 2);
    badRate.Core->SampleRateIndex = 12;
    EXPECT_EQ(ApplyJointStereo(&badRate.Handle), -1);
    PairState nineWindows(0, 2);
    // Groups of 8 and 1 make nine short windows, or 9 * 128 = 1152 lines, more than the 1024 in a
    // row.
    nineWindows.SetShort(0, 1, {8, 1});
    EXPECT_EQ(ApplyJointStereo(&nineWindows.Handle), -1);
}

}  // namespace

// The AVX2 inverse quantization against the scalar reference: random bands
// of every width up to 64 and every scale factor, values drawn around the
// method boundaries (3/4, 15/16, 63/64, the saturation and the damaged-escape
// limits), identical words and magnitude OR demanded; the short bands of the
// fused eight-short path with every magnitude class mixed in one vector
// (also through the AVX-512 band twin) and runs of them through its run
// routine; bands of whole groups
// of four lines (the widths of the band tables) with small values, zeros and
// single outliers; whole windows of bands through InverseQuantizeWindowAvx2
// against the band routine band by band (among them windows of small values
// with a few pulse-like outliers in bands of any codebook), and long-window channels at every
// vector level against the portable walk; the right channel's windows with
// the pair's M/S taken as they are converted against the conversion
// followed by the M/S lines (both also through the AVX-512 window twins
// where the processor runs them), and whole channel pairs through the driver's
// order (both channels, then ApplyJointStereoAfter) at every level against
// the separate stages. The AVX2 twins are skipped without AVX2.
#include "spectral/inverse_quant_avx2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "spectral/inverse_quant.h"
#include "spectral/inverse_quant_avx512.h"
#include "spectral/joint_stereo.h"
#include "spectral_fixture.h"
#include "support/simd_levels.h"
#include "support/twin_util.h"

using namespace fixaac;

namespace {

// Kinds: |q| <= 3, table only, table and mid, every method, edge values,
// anything.
int32_t Draw(twin::Rng* rng, int kind) {
    using twin::Domain;
    switch (kind) {
        case 0: return twin::Word(rng, Domain::Below, 3);
        case 1: return twin::Word(rng, Domain::Below, 15);
        case 2: return twin::Word(rng, Domain::Below, 63);
        case 3: return twin::Word(rng, Domain::Below, 19999);
        case 4:
            return twin::Word(rng, Domain::Edge, 0,
                              {0,    1,     2,      3,     4,     15,    16,    17,      63,      64,
                               65,   8191,  8192,   16383, 16384, -1,    -3,    -4,      -15,     -16,
                               -63,  -64,   -8191,  -8192, -16383, -16384, 1 << 30, -(1 << 30),
                               INT32_MAX, -INT32_MAX, INT32_MIN});
        default: return twin::Word(rng, Domain::Any);
    }
}

// Up to four of the first `lines` words of a window of |q| <= 15 made
// larger, as a pulse (up to 15 more) or a damaged escape makes them: a band
// of a small codebook then holds one such line after vectors of small ones.
void AddOutliers(twin::Rng* rng, std::vector<int32_t>* q, int lines) {
    if (lines == 0) return;
    const int count = 1 + static_cast<int>((*rng)() % 4);
    for (int i = 0; i < count; ++i) {
        int32_t& v = (*q)[(*rng)() % lines];
        v = (*rng)() % 2 == 0 ? (v < 0 ? v - 15 : v + 15) : Draw(rng, 4);
    }
}

// lines values each of a kind of its own, a quarter of them 0, then 16
// random words: mix 0 draws any kind, mix 1..3 kinds 0..mix + 1 (mostly
// small, as codebook 11 bands are; kind 4 holds the edges 16383, 16384 and
// INT32_MIN, kind 5 anything), mix 4 any magnitude up to 16383 (no damaged
// one, so that a run hands long stretches of lines above 63 on).
std::vector<int32_t> MixedLines(twin::Rng* rng, int lines, int mix) {
    std::vector<int32_t> q(lines + 16);
    for (int i = 0; i < lines + 16; ++i) {
        const int kind = mix == 0 ? static_cast<int>((*rng)() % 6) : static_cast<int>((*rng)() % (mix + 2));
        const int32_t v = mix == 4 ? twin::Word(rng, twin::Domain::Below, 16383) : Draw(rng, kind);
        q[i] = i < lines ? ((*rng)() % 4 == 0 ? 0 : v) : static_cast<int32_t>((*rng)());
    }
    return q;
}

TEST(InverseQuantizeAvx2, MatchesScalarOnRandomBands) {
    REQUIRE_AVX2();
    twin::Rng rng(7);
    for (int sf = -40; sf <= 300; ++sf) {
        for (int kind = 0; kind < 6; ++kind) {
            const int width = 1 + static_cast<int>(rng() % 64);
            std::vector<int32_t> q(width);
            for (auto& v : q) v = Draw(&rng, kind);
            std::vector<int32_t> want = q, got = q;
            const uint32_t orWant = InverseQuantizeBand(want.data(), width, static_cast<int16_t>(sf));
            const uint32_t orGot = InverseQuantizeBandAvx2(got.data(), width, static_cast<int16_t>(sf));
            ASSERT_EQ(want, got) << "sf " << sf << " kind " << kind << " width " << width;
            ASSERT_EQ(orWant, orGot) << "sf " << sf << " kind " << kind << " width " << width;
        }
    }
}

// The band routines of the fused eight-short path (InverseQuantizeBandAvx2,
// and InverseQuantizeBandAvx512 where the processor runs it) on the bands it
// hands them: 4 to 16 lines of one window, and up to 128 of a group's
// windows, each line of a kind of its own, so that one vector mixes zeros,
// the table, 16..63, the polynomial and damaged escapes; every scale factor
// of the rows and some outside them; the words past the band must stay.
TEST(InverseQuantizeAvx2, ShortBandsOfMixedMagnitudesMatchScalar) {
    REQUIRE_AVX2();
    twin::Rng rng(21);
    static const int kWidths[] = {4, 8, 12, 16, 4, 8, 12, 16, 24, 32, 48, 64, 96, 128, 1, 7, 13, 17};
    for (int sf = -40; sf <= 300; ++sf) {
        for (int trial = 0; trial < 12; ++trial) {
            const int width = kWidths[rng() % std::size(kWidths)];
            const int mix = static_cast<int>(rng() % 4);
            const std::vector<int32_t> q = MixedLines(&rng, width, mix);
            std::vector<int32_t> want = q, got = q;
            const uint32_t orWant = InverseQuantizeBand(want.data(), width, static_cast<int16_t>(sf));
            const uint32_t orGot = InverseQuantizeBandAvx2(got.data(), width, static_cast<int16_t>(sf));
            ASSERT_EQ(want, got) << "sf " << sf << " width " << width << " mix " << mix;
            ASSERT_EQ(orWant, orGot) << "sf " << sf << " width " << width << " mix " << mix;
            if (SimdLevelRuns(SIMD_AVX512)) {
                std::vector<int32_t> wide = q;
                const uint32_t orWide = InverseQuantizeBandAvx512(wide.data(), width, static_cast<int16_t>(sf));
                ASSERT_EQ(want, wide) << "avx512 sf " << sf << " width " << width << " mix " << mix;
                ASSERT_EQ(orWant, orWide) << "avx512 sf " << sf << " width " << width << " mix " << mix;
            }
        }
    }
}

// The runs of codebook 11 bands that the fused eight-short path hands to
// InverseQuantizeBandsAvx512 in one call: one to six bands of the short
// widths (and group widths), each its own scale factor (a few outside the
// rows, whose row pointer is not to be used) and magnitude mix, against
// InverseQuantizeBand band by band; words past the run must stay.
TEST(InverseQuantizeAvx2, RunsOfShortBandsMatchTheBandRoutineBandByBand) {
    if (!SimdLevelRuns(SIMD_AVX512)) GTEST_SKIP() << "no AVX-512";
    twin::Rng rng(23);
    static const int kWidths[] = {4, 8, 12, 16, 4, 8, 12, 4, 24, 32, 64, 128};
    static const int16_t kOutside[] = {-1, 256, -100, 1000};
    for (int trial = 0; trial < 20000; ++trial) {
        const int bands = 1 + static_cast<int>(rng() % 6);
        std::vector<DequantSegment> segments(bands + 1);
        int lines = 0;
        for (auto& seg : segments) {
            seg.Lines = kWidths[rng() % std::size(kWidths)];
            seg.Sf = rng() % 40 == 0 ? kOutside[rng() % std::size(kOutside)] : static_cast<int16_t>(rng() % 256);
            seg.Row = QuantizedValueRows[static_cast<uint16_t>(seg.Sf) > 255 ? 0 : seg.Sf] + 16;
            seg.Dest = nullptr;
        }
        for (int b = 0; b < bands; ++b) lines += segments[b].Lines;
        const int mix = static_cast<int>(rng() % 5);
        const std::vector<int32_t> q = MixedLines(&rng, lines, mix);
        std::vector<int32_t> want = q, got = q;
        uint32_t orWant = 0;
        for (int b = 0, at = 0; b < bands; at += segments[b].Lines, ++b)
            orWant |= InverseQuantizeBand(want.data() + at, segments[b].Lines, segments[b].Sf);
        const uint32_t orGot = InverseQuantizeBandsAvx512(got.data(), lines, segments.data());
        ASSERT_EQ(want, got) << "trial " << trial << " bands " << bands << " mix " << mix;
        ASSERT_EQ(orWant, orGot) << "trial " << trial << " bands " << bands << " mix " << mix;
    }
}

// Whole groups of four lines are scanned first: all-zero bands, bands of
// |q| <= 15 (the table alone) and bands with one larger value in any place.
TEST(InverseQuantizeAvx2, MatchesScalarOnBandsOfWholeQuads) {
    REQUIRE_AVX2();
    twin::Rng rng(9);
    static const int32_t kOutliers[] = {16, -16, 63, 64, -8191, 16383, 16384, INT32_MIN};
    for (int sf = -40; sf <= 300; sf += 3) {
        for (int width = 4; width <= 96; width += 4) {
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<int32_t> q(width, 0);
                if (kind == 1) {
                    for (auto& v : q) v = Draw(&rng, 0);
                } else if (kind >= 2) {
                    for (auto& v : q) v = Draw(&rng, 1);
                }
                if (kind == 3) q[rng() % width] = kOutliers[rng() % 8];
                std::vector<int32_t> want = q, got = q;
                const uint32_t a = InverseQuantizeBand(want.data(), width, static_cast<int16_t>(sf));
                const uint32_t b = InverseQuantizeBandAvx2(got.data(), width, static_cast<int16_t>(sf));
                ASSERT_EQ(want, got) << "sf " << sf << " width " << width << " kind " << kind;
                ASSERT_EQ(a, b) << "sf " << sf << " width " << width << " kind " << kind;
            }
        }
    }
}

TEST(InverseQuantizeAvx2, ExtremeScaleFactorsAndWidths) {
    REQUIRE_AVX2();
    twin::Rng rng(8);
    const int16_t sfs[] = {INT16_MIN, -1000, 0, 67, 68, 100, 255, 1000, INT16_MAX};
    const int widths[] = {0, -4, 3, 4, 8, 12, 16, 28, 32, 96, 1024};
    for (int16_t sf : sfs) {
        for (int width : widths) {
            for (int kind = 0; kind < 6; ++kind) {
                std::vector<int32_t> q(1024 + 8, 0x5A5A5A5A);
                for (int i = 0; i < width; ++i) q[i] = Draw(&rng, kind);
                std::vector<int32_t> want = q, got = q;
                const uint32_t a = InverseQuantizeBand(want.data(), width, sf);
                const uint32_t b = InverseQuantizeBandAvx2(got.data(), width, sf);
                ASSERT_EQ(want, got) << "sf " << sf << " width " << width << " kind " << kind;
                ASSERT_EQ(a, b) << "sf " << sf << " width " << width << " kind " << kind;
                if (SimdLevelRuns(SIMD_AVX512)) {
                    std::vector<int32_t> wide = q;
                    ASSERT_EQ(a, InverseQuantizeBandAvx512(wide.data(), width, sf)) << "avx512 sf " << sf;
                    ASSERT_EQ(want, wide) << "avx512 sf " << sf << " width " << width << " kind " << kind;
                }
            }
        }
    }
}

// Random windows of bands: widths 0, 4, 8, the table widths up to 96 and
// odd tails, every codebook, scale factors at both ends of the rows and
// outside them, values of every kind (escapes up to 8191, damaged
// magnitudes above 16383). The words between and after the bands, and those
// of codebooks 12..15, must stay.
TEST(InverseQuantizeAvx2, WindowMatchesTheBandRoutineBandByBand) {
    REQUIRE_AVX2();
    twin::Rng rng(11);
    static const int kWidths[] = {0, 4, 4, 4, 8, 8, 12, 16, 20, 24, 28, 32, 64, 96, 1, 2, 3, 5, 7, 13};
    static const int16_t kSfs[] = {0, 1, 67, 68, 100, 179, 180, 254, 255, 256, -1, -100,
                                   INT16_MIN, INT16_MAX, 300, 1000};
    for (int trial = 0; trial < 3500; ++trial) {
        const int bands = static_cast<int>(rng() % 52);
        std::vector<int16_t> offsets(bands + 1);
        std::vector<uint8_t> codebooks(bands);
        std::vector<int16_t> sfs(bands);
        int at = static_cast<int>(rng() % 3);   // a gap before band 0
        for (int sfb = 0; sfb < bands; ++sfb) {
            offsets[sfb] = static_cast<int16_t>(at);
            at += kWidths[rng() % std::size(kWidths)];
            codebooks[sfb] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 16 : 1 + rng() % 11);
            sfs[sfb] = rng() % 4 == 0 ? kSfs[rng() % std::size(kSfs)] : static_cast<int16_t>(rng() % 256);
        }
        offsets[bands] = static_cast<int16_t>(at);
        const int kind = static_cast<int>(rng() % 8);
        std::vector<int32_t> q(at + 8);
        for (auto& v : q) v = kind >= 6 ? (rng() % 3 == 0 ? Draw(&rng, 1) : 0) : Draw(&rng, kind);
        if (kind == 7) AddOutliers(&rng, &q, at);
        for (int i = 0; i < 8; ++i) q[at + i] = static_cast<int32_t>(rng());
        std::vector<int32_t> want = q, got = q;
        uint32_t orWant = 0, seenWant = 0;
        for (int sfb = 0; sfb < bands; ++sfb) {
            if (codebooks[sfb] > ESC_HCB) {
                seenWant |= 1u << codebooks[sfb];
                continue;
            }
            orWant |= InverseQuantizeBand(want.data() + offsets[sfb], offsets[sfb + 1] - offsets[sfb], sfs[sfb]);
        }
        uint32_t seenGot = 0, seenPortable = 0;
        std::vector<int32_t> portable = q;
        const uint32_t orGot =
            InverseQuantizeWindowAvx2(got.data(), offsets.data(), bands, codebooks.data(), sfs.data(), &seenGot);
        const uint32_t orPortable = InverseQuantizeWindow(portable.data(), offsets.data(), bands, codebooks.data(),
                                                          sfs.data(), &seenPortable);
        ASSERT_EQ(want, got) << "trial " << trial << " kind " << kind;
        ASSERT_EQ(orWant, orGot) << "trial " << trial;
        ASSERT_EQ(seenWant, seenGot) << "trial " << trial;
        ASSERT_EQ(want, portable) << "trial " << trial;
        ASSERT_EQ(orWant, orPortable) << "trial " << trial;
        ASSERT_EQ(seenWant, seenPortable) << "trial " << trial;
        if (SimdLevelRuns(SIMD_AVX512)) {
            std::vector<int32_t> wide = q;
            uint32_t seenWide = 0;
            const uint32_t orWide = InverseQuantizeWindowAvx512(wide.data(), offsets.data(), bands,
                                                                codebooks.data(), sfs.data(), &seenWide);
            ASSERT_EQ(want, wide) << "avx512 trial " << trial << " kind " << kind;
            ASSERT_EQ(orWant, orWide) << "avx512 trial " << trial;
            ASSERT_EQ(seenWant, seenWide) << "avx512 trial " << trial;
        }
    }
}

// Long-window channels through InverseQuantizeChannel at every level the
// machine runs, against the portable level: the rate's own bands (the
// window routine) and max_sfb past them (the general walk), every rate.
TEST(InverseQuantizeAvx2, LongChannelsGiveThePortableResultAtEveryLevel) {
    twin::Rng rng(12);
    for (int trial = 0; trial < 400; ++trial) {
        spectraltest::SpectralState ref;
        ref.Core->SampleRateIndex = static_cast<int>(rng() % 12);
        const int own = NumSwbLong[ref.Core->SampleRateIndex];
        const int maxSfb = trial % 8 == 0 ? own + 1 + static_cast<int>(rng() % 2) : static_cast<int>(rng() % (own + 1));
        ref.SetLong(0, maxSfb);
        for (int sfb = 0; sfb < maxSfb; ++sfb) {
            const int cb = rng() % 5 == 0 ? static_cast<int>(rng() % 16) : 1 + static_cast<int>(rng() % 11);
            const int sf = rng() % 5 == 0 ? static_cast<int>(rng() % 700) - 200 : static_cast<int>(rng() % 256);
            ref.SetBand(0, sfb, cb, sf);
        }
        const int kind = static_cast<int>(rng() % 6);
        for (auto& v : ref.Core->SpecCoef[0]) v = rng() % 2 == 0 ? 0 : Draw(&rng, kind);
        ref.Core->SimdLevel = SIMD_PORTABLE;
        spectraltest::SpectralState copy;
        *copy.Core = *ref.Core;
        const int rcWant = InverseQuantizeChannel(&ref.Handle, 0);
        for (SimdLevel level : testsimd::RunnableSimdLevels()) {
            spectraltest::SpectralState got;
            *got.Core = *copy.Core;
            got.Core->SimdLevel = level;
            ASSERT_EQ(InverseQuantizeChannel(&got.Handle, 0), rcWant);
            const char* name = testsimd::SimdLevelName(level);
            ASSERT_EQ(0, std::memcmp(got.Core->SpecCoef[0], ref.Core->SpecCoef[0], sizeof ref.Core->SpecCoef[0]))
                << name << " trial " << trial;
            ASSERT_EQ(got.Core->Headroom[0], ref.Core->Headroom[0]) << name << " trial " << trial;
            ASSERT_EQ(got.Core->NoisePresent[0], ref.Core->NoisePresent[0]) << name;
            ASSERT_EQ(got.Core->IntensityPresent[0], ref.Core->IntensityPresent[0]) << name;
            ASSERT_EQ(got.Handle.PnsActive, ref.Handle.PnsActive) << name;
        }
    }
}

// Random windows as above with a random M/S flag per band: the left row
// holds converted values of any size (the halved path of the M/S lines
// takes those of 2^30 and more), the right one quantized values of every
// kind. Both rows, the three ORs and the codebooks seen must match.
TEST(InverseQuantizeAvx2, MidSideWindowMatchesConversionThenMidSideLines) {
    REQUIRE_AVX2();
    twin::Rng rng(13);
    static const int kWidths[] = {0, 4, 4, 4, 8, 8, 12, 16, 20, 24, 28, 32, 64, 96, 1, 2, 3, 5, 7, 13};
    for (int trial = 0; trial < 3500; ++trial) {
        const int bands = static_cast<int>(rng() % 52);
        std::vector<int16_t> offsets(bands + 1);
        std::vector<uint8_t> codebooks(bands);
        std::vector<int16_t> sfs(bands);
        int at = static_cast<int>(rng() % 3);
        for (int sfb = 0; sfb < bands; ++sfb) {
            offsets[sfb] = static_cast<int16_t>(at);
            at += kWidths[rng() % std::size(kWidths)];
            codebooks[sfb] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 16 : rng() % 12);
            sfs[sfb] = rng() % 8 == 0 ? static_cast<int16_t>(static_cast<int>(rng() % 600) - 150)
                                      : static_cast<int16_t>(rng() % 256);
        }
        offsets[bands] = static_cast<int16_t>(at);
        const uint64_t msBands = trial % 5 == 0 ? ~uint64_t{0} : (uint64_t{rng()} << 32 | rng());
        const int kind = static_cast<int>(rng() % 8);
        std::vector<int32_t> q(at + 8), l(at + 8);
        for (auto& v : q) v = kind >= 6 ? (rng() % 3 == 0 ? Draw(&rng, 1) : 0) : Draw(&rng, kind);
        if (kind == 7) AddOutliers(&rng, &q, at);
        const int leftBits = 8 + static_cast<int>(rng() % 24);
        for (auto& v : l) v = rng() % 4 == 0 ? Draw(&rng, 4) : twin::Word(&rng, twin::Domain::Below, twin::BitsBound(leftBits));
        std::vector<int32_t> rightWant = q, leftWant = l, rightGot = q, leftGot = l;
        uint32_t leftOrWant = 0, rightOrWant = 0, seenWant = 0, leftOrGot = 0, rightOrGot = 0, seenGot = 0;
        const uint32_t orWant =
            InverseQuantizeWindowMidSide(rightWant.data(), leftWant.data(), offsets.data(), bands, codebooks.data(),
                                         sfs.data(), msBands, &leftOrWant, &rightOrWant, &seenWant);
        const uint32_t orGot =
            InverseQuantizeWindowMidSideAvx2(rightGot.data(), leftGot.data(), offsets.data(), bands, codebooks.data(),
                                             sfs.data(), msBands, &leftOrGot, &rightOrGot, &seenGot);
        ASSERT_EQ(rightWant, rightGot) << "trial " << trial << " kind " << kind;
        ASSERT_EQ(leftWant, leftGot) << "trial " << trial << " kind " << kind;
        ASSERT_EQ(orWant, orGot) << "trial " << trial;
        ASSERT_EQ(leftOrWant, leftOrGot) << "trial " << trial;
        ASSERT_EQ(rightOrWant, rightOrGot) << "trial " << trial;
        ASSERT_EQ(seenWant, seenGot) << "trial " << trial;
        if (SimdLevelRuns(SIMD_AVX512)) {
            std::vector<int32_t> rightWide = q, leftWide = l;
            uint32_t leftOrWide = 0, rightOrWide = 0, seenWide = 0;
            const uint32_t orWide = InverseQuantizeWindowMidSideAvx512(
                rightWide.data(), leftWide.data(), offsets.data(), bands, codebooks.data(), sfs.data(), msBands,
                &leftOrWide, &rightOrWide, &seenWide);
            ASSERT_EQ(rightWant, rightWide) << "avx512 trial " << trial << " kind " << kind;
            ASSERT_EQ(leftWant, leftWide) << "avx512 trial " << trial << " kind " << kind;
            ASSERT_EQ(orWant, orWide) << "avx512 trial " << trial;
            ASSERT_EQ(leftOrWant, leftOrWide) << "avx512 trial " << trial;
            ASSERT_EQ(rightOrWant, rightOrWide) << "avx512 trial " << trial;
            ASSERT_EQ(seenWant, seenWide) << "avx512 trial " << trial;
        }
    }
}

// Channel pairs with a common long window in the driver's order: channel 0,
// then channel 1 (which may take the M/S bands along), then
// ApplyJointStereoAfter, at every level, against channel 0, channel 1 and
// ApplyJointStereo at the portable level. Right-channel bands of every
// codebook (noise and intensity bands, whose sign an ms_used flag flips),
// every ms_mask_present, max_sfb within and past the rate's bands. The
// pairs that can take the M/S bands along must take them.
TEST(InverseQuantizeAvx2, ChannelPairsWithMidSideGiveTheSeparateStagesResult) {
    twin::Rng rng(14);
    int compared = 0;
    for (int trial = 0; trial < 600; ++trial) {
        spectraltest::SpectralState ref;
        ref.Handle.ElementId = ID_CPE;
        ref.Core->CommonWindow = 1;
        ref.Core->MsMaskPresent = static_cast<int>(rng() % 4);
        ref.Core->SampleRateIndex = static_cast<int>(rng() % 12);
        const int own = NumSwbLong[ref.Core->SampleRateIndex];
        const int maxSfb = trial % 10 == 0 ? own + 1 : static_cast<int>(rng() % (own + 1));
        ref.SetLong(0, maxSfb);
        for (int ch = 0; ch < 2; ++ch) {
            for (int sfb = 0; sfb < maxSfb; ++sfb) {
                const int cb = rng() % 4 == 0 ? static_cast<int>(rng() % 16) : static_cast<int>(rng() % 12);
                const int sf = cb >= INTENSITY_HCB2 ? static_cast<int>(rng() % 40) - 20
                                                    : static_cast<int>(rng() % 256);
                ref.SetBand(ch, sfb, cb, sf);
            }
            const int kind = static_cast<int>(rng() % 6);
            for (auto& v : ref.Core->SpecCoef[ch]) v = rng() % 3 == 0 ? 0 : Draw(&rng, kind);
        }
        for (int k = 0; k < maxSfb; ++k)
            if (rng() % 2 == 0) ref.SetMsUsed(k);
        ref.Core->SimdLevel = SIMD_PORTABLE;
        spectraltest::SpectralState copy;
        *copy.Core = *ref.Core;
        copy.Handle = ref.Handle;
        copy.Handle.Core = copy.Core.get();
        // Past the rate's bands some rates have no next table to take the
        // offsets from: both ways refuse the channel.
        if (InverseQuantizeChannel(&ref.Handle, 0) != 0) continue;
        ASSERT_EQ(InverseQuantizeChannel(&ref.Handle, 1), 0);
        ASSERT_EQ(ApplyJointStereo(&ref.Handle), 0);
        ++compared;
        const bool fusable = maxSfb <= own && (copy.Core->MsMaskPresent == 1 || copy.Core->MsMaskPresent == 2);
        for (SimdLevel level : testsimd::RunnableSimdLevels()) {
            spectraltest::SpectralState got;
            *got.Core = *copy.Core;
            got.Handle = copy.Handle;
            got.Handle.Core = got.Core.get();
            got.Core->SimdLevel = level;
            bool done = true;
            ASSERT_EQ(InverseQuantizeChannel(&got.Handle, 0, &done), 0);
            EXPECT_FALSE(done);
            ASSERT_EQ(InverseQuantizeChannel(&got.Handle, 1, &done), 0);
            const char* name = testsimd::SimdLevelName(level);
            EXPECT_EQ(done, fusable) << name << " trial " << trial;
            ASSERT_EQ(ApplyJointStereoAfter(&got.Handle, done), 0);
            ASSERT_EQ(0, std::memcmp(got.Core->SpecCoef, ref.Core->SpecCoef, sizeof ref.Core->SpecCoef))
                << name << " trial " << trial;
            ASSERT_EQ(got.Core->Headroom[0], ref.Core->Headroom[0]) << name << " trial " << trial;
            ASSERT_EQ(got.Core->Headroom[1], ref.Core->Headroom[1]) << name << " trial " << trial;
            ASSERT_EQ(got.Core->IntensityPresent[1], ref.Core->IntensityPresent[1]) << name;
            ASSERT_EQ(got.Core->NoisePresent[1], ref.Core->NoisePresent[1]) << name;
            ASSERT_EQ(got.Handle.PnsActive, ref.Handle.PnsActive) << name;
        }
    }
    EXPECT_GT(compared, 500);
}

}  // namespace

// individual_channel_stream side information and the per-channel driver,
// on hand-assembled bit strings.
#include "noiseless/channel_stream.h"
#include "noiseless/side_info.h"
#include "parse/ics_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "noiseless/noiseless_test_util.h"
#include "support/simd_levels.h"

using namespace fixaac;
using noiselesstest::BitWriter;
using noiselesstest::PutQuad;
using noiselesstest::PutSf;
using noiselesstest::ReaderOver;
using noiselesstest::Used;

namespace {

const std::string kMaxSfbMessage = "error" + std::string(47, '!') + "\n";

// ics_info of a long window without predictor data.
BitWriter& PutLongIcs(BitWriter& w, int windowSequence, int maxSfb) {
    return w.Put(0, 1).Put(windowSequence, 2).Put(0, 1).Put(maxSfb, 6).Put(0, 1);
}

BitWriter& PutShortIcs(BitWriter& w, int maxSfb, int grouping) {
    return w.Put(0, 1).Put(EIGHT_SHORT_SEQUENCE, 2).Put(0, 1).Put(maxSfb, 4).Put(grouping, 7);
}

struct Channel {
    std::unique_ptr<CoreState> Core = std::make_unique<CoreState>();
    AacDecHandle Handle{};
    Channel() {
        Handle.Core = Core.get();
        Core->SampleRateIndex = 3;  // 48 kHz
    }
};

// The random tests' generator: next(n) is in 0..n-1.
struct Lcg {
    uint32_t Seed;
    uint32_t operator()(uint32_t n) {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % n;
    }
};

StreamPosition PositionOver(const BitWriter& w) {
    return {w.Bytes.data(), 0, static_cast<int32_t>(8 * w.Bytes.size())};
}

}  // namespace

TEST(IcsInfo, ScaleFactorGroupingMakesWindowGroups) {
    struct Case { int Grouping; std::vector<int> Lengths; };
    const Case cases[] = {
        {0, {1, 1, 1, 1, 1, 1, 1, 1}},
        {127, {8}},
        {90, {2, 3, 2, 1}},   // bits 1, 0, 1, 1, 0, 1, 0 from bit 6 down
        {0x6F, {3, 5}},       // 1, 1, 0, 1, 1, 1, 1
    };
    for (const Case& c : cases) {
        BitWriter w;
        PutShortIcs(w, 15, c.Grouping);
        BitReader br = ReaderOver(w);
        IcsInfo ics{};
        ASSERT_EQ(ParseIcsInfo(&br, &ics, 3), 0);
        EXPECT_EQ(Used(br, w), 15);
        EXPECT_EQ(ics.max_sfb, 15);
        EXPECT_EQ(ics.scale_factor_grouping, c.Grouping);
        std::vector<int> got(ics.window_group_length, ics.window_group_length + ics.num_window_groups);
        EXPECT_EQ(got, c.Lengths) << "grouping " << c.Grouping;
    }
}

TEST(IcsInfo, EveryGroupingSplitsTheEightWindowsAtItsZeroBits) {
    // Window w (1..7) stays in the group of window w - 1 when bit 7 - w is 1.
    for (int grouping = 0; grouping < 128; ++grouping) {
        std::vector<int> want = {1};
        for (int w = 1; w < 8; ++w) {
            if ((grouping >> (7 - w)) & 1) {
                ++want.back();
            } else {
                want.push_back(1);
            }
        }
        BitWriter w;
        w.Put(1, 1).Put(EIGHT_SHORT_SEQUENCE, 2).Put(1, 1).Put(9, 4).Put(grouping, 7).Put(0x5A, 8);
        BitReader br = ReaderOver(w);
        IcsInfo ics{};
        ASSERT_EQ(ParseIcsInfo(&br, &ics, 3), 0);
        EXPECT_EQ(Used(br, w), 15);
        EXPECT_EQ(ics.ics_reserved_bit, 1);
        EXPECT_EQ(ics.window_sequence, EIGHT_SHORT_SEQUENCE);
        EXPECT_EQ(ics.window_shape, 1);
        EXPECT_EQ(ics.max_sfb, 9);
        EXPECT_EQ(ics.scale_factor_grouping, grouping);
        std::vector<int> got(ics.window_group_length, ics.window_group_length + ics.num_window_groups);
        EXPECT_EQ(got, want) << "grouping " << grouping;
    }
}

TEST(IcsInfo, LongMaxSfb63PrintsOnceAndFails) {
    for (int maxSfb : {63, 62}) {
        BitWriter w;
        PutLongIcs(w, ONLY_LONG_SEQUENCE, maxSfb);
        BitReader br = ReaderOver(w);
        IcsInfo ics{};
        testing::internal::CaptureStdout();
        const int rc = ParseIcsInfo(&br, &ics, 3);
        const std::string out = testing::internal::GetCapturedStdout();
        if (maxSfb == 63) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(out, kMaxSfbMessage);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, "");
            EXPECT_EQ(ics.num_window_groups, 1);
            EXPECT_EQ(ics.window_group_length[0], 1);
        }
    }
}

TEST(IcsInfo, PredictionFlagsStopAtPredSfbMax) {
    struct Case { int MaxSfb; int Reset; int Flags; };
    const Case cases[] = {{45, 0, 40}, {12, 0, 12}, {45, 1, 40}};
    for (const Case& c : cases) {
        BitWriter w;
        w.Put(0, 1).Put(ONLY_LONG_SEQUENCE, 2).Put(1, 1).Put(c.MaxSfb, 6);
        w.Put(1, 1).Put(c.Reset, 1);  // predictor_data_present, predictor_reset
        if (c.Reset) w.Put(21, 5);
        w.Ones(c.Flags).Put(0, 16);  // the flags, then bits that must stay unread
        BitReader br = ReaderOver(w);
        IcsInfo ics{};
        ASSERT_EQ(ParseIcsInfo(&br, &ics, 3), 0);
        EXPECT_EQ(Used(br, w), 4 + 6 + 2 + (c.Reset ? 5 : 0) + c.Flags) << "max_sfb " << c.MaxSfb;
        EXPECT_EQ(ics.window_shape, 1);
        EXPECT_EQ(ics.predictor_reset_group_number, c.Reset ? 21 : 0);
        for (int i = 0; i < 41; ++i) EXPECT_EQ(ics.prediction_used[i], i < c.Flags ? 1 : 0) << i;
    }
}

TEST(IcsInfo, RateIndexOutsideTheTablesIsRefused) {
    BitWriter w;
    PutLongIcs(w, ONLY_LONG_SEQUENCE, 10);
    for (int rate : {-1, 12, 15}) {
        BitReader br = ReaderOver(w);
        IcsInfo ics{};
        EXPECT_EQ(ParseIcsInfo(&br, &ics, rate), -1) << rate;
    }
}

TEST(SectionData, LengthEscapesAddUp) {
    struct Case { int WindowSequence; std::vector<int> Incr; int MaxSfb; int Length; };
    const Case cases[] = {
        {ONLY_LONG_SEQUENCE, {31, 5}, 36, 36},
        {EIGHT_SHORT_SEQUENCE, {7, 7, 1}, 15, 15},
        {ONLY_LONG_SEQUENCE, {4}, 4, 4},
    };
    for (const Case& c : cases) {
        const int bits = c.WindowSequence == EIGHT_SHORT_SEQUENCE ? 3 : 5;
        BitWriter w;
        w.Put(9, 4);
        for (int v : c.Incr) w.Put(v, bits);
        uint8_t cbs[kMaxBandEntries] = {};
        BitReader br = ReaderOver(w);
        const int32_t budget = static_cast<int32_t>(w.Count);  // exactly enough
        ASSERT_EQ(ParseSectionData(&br, c.WindowSequence, 1, c.MaxSfb, cbs, budget), 0);
        EXPECT_EQ(Used(br, w), w.Count);
        for (int i = 0; i < kMaxBandEntries; ++i) EXPECT_EQ(cbs[i], i < c.Length ? 9 : 0) << i;
        // One bit less of budget refuses the same sections.
        br = ReaderOver(w);
        EXPECT_EQ(ParseSectionData(&br, c.WindowSequence, 1, c.MaxSfb, cbs, budget - 1), -1);
    }
}

TEST(SectionData, OvershootShiftsTheNextGroupAndReservedCodebookIsStored) {
    // Two groups of max_sfb 2: group 0 codes one section of 3 bands, so group
    // 1's section of 2 lands at entries 3 and 4.
    BitWriter w;
    w.Put(12, 4).Put(3, 3);   // group 0: reserved codebook 12, length 3
    w.Put(5, 4).Put(2, 3);    // group 1: codebook 5, length 2
    uint8_t cbs[kMaxBandEntries] = {};
    BitReader br = ReaderOver(w);
    ASSERT_EQ(ParseSectionData(&br, EIGHT_SHORT_SEQUENCE, 2, 2, cbs, 1000), 0);
    const uint8_t want[6] = {12, 12, 12, 5, 5, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cbs[i], want[i]) << i;
}

TEST(SectionData, NeverWritesPastTheBandEntries) {
    // A long window codes sections of 31 + 31 + 31 + 27 = 120 entries: fine.
    // 31 + 31 + 31 + 31 + 1 = 125 would pass the 120 entries: refused.
    struct Case { int Total; int Want; };
    for (const Case c : {Case{120, 0}, Case{121, -1}, Case{125, -1}}) {
        BitWriter w;
        w.Put(1, 4);
        int left = c.Total;
        while (left >= 31) { w.Put(31, 5); left -= 31; }
        w.Put(left, 5);
        uint8_t cbs[kMaxBandEntries + 8] = {};
        BitReader br = ReaderOver(w);
        EXPECT_EQ(ParseSectionData(&br, ONLY_LONG_SEQUENCE, 1, 62, cbs, 1000), c.Want) << c.Total;
        for (int i = kMaxBandEntries; i < kMaxBandEntries + 8; ++i) EXPECT_EQ(cbs[i], 0);
    }
    // Eight short groups whose last section overshoots by one.
    BitWriter w;
    for (int g = 0; g < 7; ++g) w.Put(1, 4).Put(7, 3).Put(7, 3).Put(1, 3);
    w.Put(1, 4).Put(7, 3).Put(7, 3).Put(2, 3);
    uint8_t cbs[kMaxBandEntries + 8] = {};
    BitReader br = ReaderOver(w);
    EXPECT_EQ(ParseSectionData(&br, EIGHT_SHORT_SEQUENCE, 8, 15, cbs, 1000), -1);
    for (int i = kMaxBandEntries; i < kMaxBandEntries + 8; ++i) EXPECT_EQ(cbs[i], 0);
}

TEST(SectionData, RandomSectionsWriteExactlyTheirEntries) {
    // Sections of random codebooks and lengths 0..20 (long windows up to 40),
    // groups and max_sfb up to the 120 entries, over entries holding a marker:
    // every entry of a section holds its codebook, every entry past the last
    // section keeps the marker, on success and on a refusal alike.
    // At every vector level (the levels above the portable one run the
    // parsers' build for BMI1, BMI2 and LZCNT).
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        Lcg next{12345};
        for (int round = 0; round < 400; ++round) {
            const bool isShort = round % 2 == 0;
            const int groups = isShort ? 1 + static_cast<int>(next(8)) : 1;
            const int maxSfb = isShort ? 1 + static_cast<int>(next(15)) : 1 + static_cast<int>(next(51));
            const int lenBits = isShort ? 3 : 5;
            const uint32_t escape = (1u << lenBits) - 1;
            BitWriter w;
            std::vector<uint8_t> want(kMaxBandEntries + 8, 0xA5);
            int written = 0;
            bool refused = false;
            for (int g = 0; g < groups && !refused; ++g) {
                for (int k = 0; k < maxSfb;) {
                    const int cb = static_cast<int>(next(16));
                    int length = static_cast<int>(next(round % 4 < 2 ? 21 : 41));
                    if (next(8) == 0) length = 0;
                    w.Put(static_cast<uint64_t>(cb), 4);
                    for (int left = length;; left -= static_cast<int>(escape)) {
                        if (left < static_cast<int>(escape)) {
                            w.Put(static_cast<uint64_t>(left), lenBits);
                            break;
                        }
                        w.Put(escape, lenBits);
                    }
                    if (written + length > kMaxBandEntries) {
                        refused = true;
                        break;
                    }
                    for (int i = 0; i < length; ++i) want[static_cast<size_t>(written + i)] = static_cast<uint8_t>(cb);
                    written += length;
                    k += length;
                }
            }
            std::vector<uint8_t> cbs(kMaxBandEntries + 8, 0xA5);
            BitReader br = ReaderOver(w);
            const int rc = ParseSectionData(&br, isShort ? EIGHT_SHORT_SEQUENCE : ONLY_LONG_SEQUENCE, groups,
                                            maxSfb, cbs.data(), 1 << 20, level);
            EXPECT_EQ(rc, refused ? -1 : 0) << round;
            if (!refused) {
                EXPECT_EQ(Used(br, w), w.Count) << round;
            }
            EXPECT_EQ(cbs, want) << round;
        }
    }
}

TEST(SectionData, RandomBitsMatchABitByBitModel) {
    // Random section bits (runs of escapes up to 20 long, so some sections
    // pass the 120 entries or the bits one buffer holds) followed by random
    // bytes, read from a random bit offset with a random budget: entries,
    // verdict and position must be those of a bit-by-bit model, on success
    // and on every kind of refusal, far from the end of the bytes and near
    // it. At every vector level.
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        Lcg next{777};
        for (int round = 0; round < 3000; ++round) {
            const bool isShort = round % 2 == 0;
            const int lenBits = isShort ? 3 : 5;
            const uint32_t escape = (1u << lenBits) - 1;
            const int groups = isShort ? 1 + static_cast<int>(next(8)) : 1;
            const int maxSfb = isShort ? 1 + static_cast<int>(next(15)) : 1 + static_cast<int>(next(51));
            const int skip = static_cast<int>(next(32));  // SkipBits takes up to 31
            BitWriter w;
            w.Put(next(1u << 20), skip);
            for (int s = 0; s < 40; ++s) {
                w.Put(next(16), 4);
                const int escapes = next(6) == 0 ? static_cast<int>(next(21)) : static_cast<int>(next(2));
                for (int e = 0; e < escapes; ++e) w.Put(escape, lenBits);
                w.Put(next(escape), lenBits);
            }
            const int tailBytes = static_cast<int>(next(24));
            for (int b = 0; b < tailBytes; ++b) w.Put(next(256), 8);
            const int32_t budget = static_cast<int32_t>(next(round % 3 == 0 ? 120 : 1200));

            // The model: one bit at a time, zeros past the bytes.
            int64_t pos = skip;
            auto bit = [&w, &pos]() -> uint32_t {
                const int64_t byte = pos >> 3;
                const uint32_t b = byte < static_cast<int64_t>(w.Bytes.size())
                                       ? (w.Bytes[static_cast<size_t>(byte)] >> (7 - (pos & 7))) & 1u
                                       : 0u;
                ++pos;
                return b;
            };
            auto read = [&bit](int n) {
                uint32_t v = 0;
                for (int i = 0; i < n; ++i) v = (v << 1) | bit();
                return v;
            };
            std::vector<uint8_t> want(kMaxBandEntries + 8, 0x5A);
            int wantRc = 0;
            int32_t left = budget;
            int written = 0;
            for (int g = 0; g < groups && wantRc == 0; ++g) {
                const int groupEnd = written + maxSfb;
                while (written < groupEnd && wantRc == 0) {
                    const uint32_t cb = read(4);
                    left -= 4;
                    int length = 0;
                    uint32_t incr;
                    do {
                        incr = read(lenBits);
                        left -= lenBits;
                        length += static_cast<int>(incr);
                        if (left < 0 || written + length > kMaxBandEntries) {
                            wantRc = -1;
                            break;
                        }
                    } while (incr == escape);
                    if (wantRc != 0) break;
                    for (int i = 0; i < length; ++i) want[static_cast<size_t>(written + i)] = static_cast<uint8_t>(cb);
                    written += length;
                }
            }

            std::vector<uint8_t> cbs(kMaxBandEntries + 8, 0x5A);
            BitReader br = ReaderOver(w);
            SkipBits(&br, static_cast<uint32_t>(skip));
            const int rc = ParseSectionData(&br, isShort ? EIGHT_SHORT_SEQUENCE : ONLY_LONG_SEQUENCE, groups,
                                            maxSfb, cbs.data(), budget, level);
            ASSERT_EQ(rc, wantRc) << round;
            ASSERT_EQ(Used(br, w), pos) << round;
            ASSERT_EQ(cbs, want) << round;
        }
    }
}

TEST(SectionData, ShortSectionRefusedAtTheLengthFieldThatFails) {
    // Eight-short groups: a section of codebook 3 and length 7 + 7 + 1 (13
    // bits) after sections filling `before` entries, far from the end of the
    // bits. Each budget and entry count refuses it right after the field
    // whose check fails first, or takes it whole, at every vector level.
    struct Case { int Before; int32_t Budget; int Rc; int Used; };
    const Case cases[] = {
        {0, 6, -1, 7},    {0, 7, -1, 10},   {0, 9, -1, 10}, {0, 10, -1, 13},
        {0, 12, -1, 13},  {0, 13, 0, 13},   {105, 13, 0, 13}, {106, 13, -1, 13},
        {112, 13, -1, 10}, {113, 13, -1, 10}, {114, 13, -1, 7}, {114, 6, -1, 7},
    };
    for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        for (const Case& c : cases) {
            // Groups of max_sfb 15: `before` entries as sections of up to
            // 15 of codebook 1, one a group; then the tested one, in the
            // group that holds entry `before`.
            BitWriter w;
            const int groups = c.Before / 15 + 1;
            for (int left = c.Before; left > 0; left -= 15) {
                const int n = left < 15 ? left : 15;
                w.Put(1, 4);
                for (int k = n; k >= 7; k -= 7) w.Put(7, 3);
                w.Put(static_cast<uint64_t>(n % 7), 3);
            }
            const int prefix = static_cast<int>(w.Count);
            w.Put(3, 4).Put(7, 3).Put(7, 3).Put(1, 3);
            for (int b = 0; b < 16; ++b) w.Put(0, 8);
            std::vector<uint8_t> cbs(kMaxBandEntries, 0x5A);
            BitReader br = ReaderOver(w);
            const int rc = ParseSectionData(&br, EIGHT_SHORT_SEQUENCE, groups, 15, cbs.data(),
                                            prefix + c.Budget, level);
            EXPECT_EQ(rc, c.Rc) << c.Before << " " << c.Budget;
            EXPECT_EQ(Used(br, w), prefix + c.Used) << c.Before << " " << c.Budget;
            for (int i = 0; i < kMaxBandEntries; ++i) {
                const int want = i < c.Before ? 1 : (c.Rc == 0 && i < c.Before + 15 ? 3 : 0x5A);
                EXPECT_EQ(cbs[static_cast<size_t>(i)], want) << c.Before << " " << c.Budget << " " << i;
            }
        }
    }
}

TEST(SectionData, EmptySectionsEndWithTheBudget) {
    // All-zero bits: sect_cb 0 with length 0, forever; the budget stops it.
    const std::vector<uint8_t> zeros(64, 0);
    BitReader br;
    BitReaderInit(&br, static_cast<int32_t>(zeros.size()), zeros.data());
    uint8_t cbs[kMaxBandEntries] = {};
    EXPECT_EQ(ParseSectionData(&br, ONLY_LONG_SEQUENCE, 1, 49, cbs, 90), -1);
    // Ten sections of 9 bits spend the budget exactly; the eleventh overdraws it.
    EXPECT_EQ(BitsUsed(&br, zeros.data(), 0), 99);
}

TEST(ScaleFactorData, ThreeIndependentRunningSums) {
    // global_gain 100; codebooks 1, 13, 13, 15, 0, 11 with the differences
    // +2, (first noise value 300), -3, +4, -, -1.
    const uint8_t cbs[6] = {1, 13, 13, 15, 0, 11};
    BitWriter w;
    PutSf(w, 2);
    w.Put(300, 9);
    PutSf(w, -3);
    PutSf(w, 4);
    PutSf(w, -1);
    BitReader br = ReaderOver(w);
    int16_t sf[kMaxBandEntries] = {};
    ParseScaleFactorData(&br, 1, 6, 100, cbs, sf);
    EXPECT_EQ(Used(br, w), w.Count);
    const int16_t want[6] = {102, 54, 51, 4, 0, 101};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sf[i], want[i]) << i;
}

TEST(ScaleFactorData, GroupsRunOnAndReservedBandsReadNothing) {
    // Two groups of three bands; the running sums go on across groups, and
    // the first noise band of the channel (group 1) takes 9 plain bits.
    const uint8_t cbs[6] = {12, 2, 14, 13, 2, 14};
    BitWriter w;
    PutSf(w, -60);
    PutSf(w, 60);
    w.Put(511, 9);
    PutSf(w, 7);
    PutSf(w, -8);
    BitReader br = ReaderOver(w);
    int16_t sf[kMaxBandEntries] = {};
    ParseScaleFactorData(&br, 2, 3, 255, cbs, sf);
    EXPECT_EQ(Used(br, w), w.Count);
    const int16_t want[6] = {0, 195, 60, 255 - 346 + 511, 202, 52};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sf[i], want[i]) << i;
}

TEST(PulseData, FourPulsesTakeFortyFourBits) {
    BitWriter w;
    w.Put(3, 2).Put(17, 6);
    const int offsets[4] = {0, 31, 5, 12}, amps[4] = {15, 1, 0, 9};
    for (int i = 0; i < 4; ++i) w.Put(offsets[i], 5).Put(amps[i], 4);
    w.Put(0x3FF, 10);
    BitReader br = ReaderOver(w);
    PulseData p{};
    ParsePulseData(&br, &p);
    EXPECT_EQ(Used(br, w), 2 + 6 + 4 * 9);
    EXPECT_EQ(p.PulseCount, 4);
    EXPECT_EQ(p.pulse_start_sfb, 17);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.pulse_offset[i], offsets[i]);
        EXPECT_EQ(p.pulse_amp[i], amps[i]);
    }
}

TEST(TnsData, ShortWindowsOneFilterEach) {
    // Window 0: coef_res 0, order 2, compress 1: 2-bit codes 10 (-2), 01 (1).
    // Window 1: no filter. Window 2: coef_res 1, order 0 (no direction).
    // Window 3: coef_res 1, order 1, compress 0: 4-bit code 1000 (-8).
    BitWriter w;
    w.Put("1 0 1010 010 1 1 10 01");
    w.Put("0");
    w.Put("1 1 0011 000");
    w.Put("1 1 1111 001 0 0 1000");
    w.Put("0 0 0 0");
    BitReader br = ReaderOver(w);
    TnsData t{};
    ASSERT_EQ(ParseTnsData(&br, EIGHT_SHORT_SEQUENCE, &t), 0);
    EXPECT_EQ(Used(br, w), w.Count);
    const uint8_t nFilt[8] = {1, 0, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.n_filt[i], nFilt[i]) << i;
    EXPECT_EQ(t.CoefResBits[0], 3);
    EXPECT_EQ(t.CoefResBits[2], 4);
    EXPECT_EQ(t.CoefResBits[3], 4);
    EXPECT_EQ(t.length[0], 10);
    EXPECT_EQ(t.length[1], 3);
    EXPECT_EQ(t.length[2], 15);
    EXPECT_EQ(t.order[0], 2);
    EXPECT_EQ(t.order[1], 0);
    EXPECT_EQ(t.order[2], 1);
    EXPECT_EQ(t.direction[0], 1);   // window 0
    EXPECT_EQ(t.direction[1], 0);   // window 3: order-0 filters take no entry
    EXPECT_EQ(t.coef[0], -2);
    EXPECT_EQ(t.coef[1], 1);
    EXPECT_EQ(t.coef[2], -8);
}

TEST(TnsData, ShortWindowsOfOrderSevenAtEveryCodeWidth) {
    // Eight filters of order 7, the code widths 4, 2, 3 in turn (coef_res 1
    // with compress 0, coef_res 0 with compress 1, coef_res 1 with compress
    // 1), codes running through every value of their width: 56 codes.
    BitWriter w;
    std::vector<int> want;
    for (int win = 0; win < 8; ++win) {
        const int width = win % 3 == 0 ? 4 : win % 3 == 1 ? 2 : 3;
        const int coefRes = width == 2 ? 0 : 1;
        const int compress = width == 4 ? 0 : 1;
        w.Put(1, 1).Put(coefRes, 1).Put(win + 3, 4).Put(7, 3).Put(win & 1, 1).Put(compress, 1);
        for (int i = 0; i < 7; ++i) {
            const int value = (win * 7 + i) % (1 << width) - (1 << (width - 1));
            w.Put(static_cast<uint32_t>(value) & ((1u << width) - 1), width);
            want.push_back(value);
        }
    }
    w.Put(0x2D, 6);   // bits that must stay unread
    BitReader br = ReaderOver(w);
    TnsData t{};
    ASSERT_EQ(ParseTnsData(&br, EIGHT_SHORT_SEQUENCE, &t), 0);
    EXPECT_EQ(Used(br, w), w.Count - 6);
    for (int win = 0; win < 8; ++win) {
        const int width = win % 3 == 0 ? 4 : win % 3 == 1 ? 2 : 3;
        EXPECT_EQ(t.n_filt[win], 1) << win;
        EXPECT_EQ(t.CoefResBits[win], width == 2 ? 3 : 4) << win;
        EXPECT_EQ(t.length[win], win + 3) << win;
        EXPECT_EQ(t.order[win], 7) << win;
        EXPECT_EQ(t.direction[win], win & 1) << win;
    }
    for (int i = 0; i < 56; ++i) EXPECT_EQ(t.coef[i], want[static_cast<size_t>(i)]) << i;
}

TEST(TnsData, LongWindowCodesAreSignExtended) {
    // n_filt 2, coef_res 1; filter 0: length 40, order 2, direction 1,
    // compress 1, 3-bit codes 100 (-4) and 011 (3); filter 1: length 63,
    // order 1, direction 0, compress 0, 4-bit code 0111 (7).
    BitWriter w;
    w.Put("10 1 101000 00010 1 1 100 011 111111 00001 0 0 0111");
    BitReader br = ReaderOver(w);
    TnsData t{};
    ASSERT_EQ(ParseTnsData(&br, LONG_STOP_SEQUENCE, &t), 0);
    EXPECT_EQ(Used(br, w), w.Count);
    EXPECT_EQ(t.n_filt[0], 2);
    EXPECT_EQ(t.CoefResBits[0], 4);
    EXPECT_EQ(t.length[0], 40);
    EXPECT_EQ(t.length[1], 63);
    EXPECT_EQ(t.direction[0], 1);
    EXPECT_EQ(t.direction[1], 0);
    EXPECT_EQ(t.coef[0], -4);
    EXPECT_EQ(t.coef[1], 3);
    EXPECT_EQ(t.coef[2], 7);
}

TEST(TnsData, MoreCodesThanTheCoefArrayAreRefused) {
    // Three long filters: orders 31 + 29 = 60 codes fit; 31 + 30 = 61 do not.
    struct Case { int Order0, Order1; int Want; };
    for (const Case c : {Case{31, 29, 0}, Case{31, 30, -1}, Case{31, 31, -1}}) {
        BitWriter w;
        w.Put(3, 2).Put(0, 1);
        w.Put(1, 6).Put(c.Order0, 5).Put(0, 2).Put(0, 3 * c.Order0);
        w.Put(1, 6).Put(c.Order1, 5).Put(0, 2).Put(0, 3 * c.Order1);
        w.Put(1, 6).Put(0, 5);  // third filter of order 0
        BitReader br = ReaderOver(w);
        TnsData t{};
        EXPECT_EQ(ParseTnsData(&br, ONLY_LONG_SEQUENCE, &t), c.Want) << c.Order1;
        if (c.Want == 0) {
            EXPECT_EQ(Used(br, w), w.Count);
        }
    }
}

TEST(GainControlData, RefusedLayouts) {
    struct Case { int WindowSequence; const char* Bits; int Used; };
    const Case cases[] = {
        {ONLY_LONG_SEQUENCE, "11 000", 2},            // max_band 3
        {EIGHT_SHORT_SEQUENCE, "01 000", 2},          // short windows: only max_band is read
        {ONLY_LONG_SEQUENCE, "01 111", 5},            // adjust_num 7
        {LONG_START_SEQUENCE, "01 000 111", 8},       // adjust_num 7 in window 1
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.Put(c.Bits).Put(0, 16);
        BitReader br = ReaderOver(w);
        GainControlData g{};
        EXPECT_EQ(ParseGainControlData(&br, c.WindowSequence, &g), -1) << c.Bits;
        EXPECT_EQ(Used(br, w), c.Used) << c.Bits;
    }
}

TEST(GainControlData, LocationWidthsFollowTheWindowSequence) {
    // LONG_START: window 0 aloccode 4 bits, window 1 aloccode 2 bits.
    // max_band 2; bd 1: w0 one adjustment (9, 13), w1 two (1, 3), (15, 2);
    // bd 2: w0 none, w1 one (6, 1).
    BitWriter w;
    w.Put("10  001 1001 1101  010 0001 11 1111 10  000  001 0110 01");
    BitReader br = ReaderOver(w);
    GainControlData g{};
    ASSERT_EQ(ParseGainControlData(&br, LONG_START_SEQUENCE, &g), 0);
    EXPECT_EQ(Used(br, w), w.Count);
    EXPECT_EQ(g.max_band, 2);
    EXPECT_EQ(g.adjust_num[1][0], 1);
    EXPECT_EQ(g.adjust_num[1][1], 2);
    EXPECT_EQ(g.adjust_num[2][0], 0);
    EXPECT_EQ(g.adjust_num[2][1], 1);
    EXPECT_EQ(g.alevcode[1][0][0], 9);
    EXPECT_EQ(g.aloccode[1][0][0], 13);
    EXPECT_EQ(g.alevcode[1][1][0], 1);
    EXPECT_EQ(g.aloccode[1][1][0], 3);
    EXPECT_EQ(g.alevcode[1][1][1], 15);
    EXPECT_EQ(g.aloccode[1][1][1], 2);
    EXPECT_EQ(g.alevcode[2][1][0], 6);
    EXPECT_EQ(g.aloccode[2][1][0], 1);
}

// A whole long-window channel at 48 kHz: global_gain 120, max_sfb 1, one
// section of codebook 1, scale factor difference +3, then the three presence
// flags, then one all-zero quad (codeword "0") for band 0 (4 lines).
BitWriter MinimalLongChannel(bool tns) {
    BitWriter w;
    w.Put(120, 8);
    PutLongIcs(w, ONLY_LONG_SEQUENCE, 1);
    w.Put(1, 4).Put(1, 5);
    PutSf(w, 3);
    w.Put(0, 1);               // pulse_data_present
    w.Put(tns ? 1 : 0, 1);     // tns_data_present
    if (tns) w.Put(0, 2);      // n_filt 0
    w.Put(0, 1);               // gain_control_data_present
    PutQuad(w, 1, 0, 0, 0, 0);
    return w;
}

TEST(DecodeChannelStream, MissingHandleOrState) {
    Channel c;
    BitWriter w = MinimalLongChannel(false);
    StreamPosition pos = PositionOver(w);
    EXPECT_EQ(DecodeChannelStream(nullptr, &pos, 0), AAC_ERR_NULL);
    c.Handle.Core = nullptr;
    EXPECT_EQ(DecodeChannelStream(&c.Handle, &pos, 0), AAC_ERR_NULL);
    c.Handle.Core = c.Core.get();
    EXPECT_EQ(DecodeChannelStream(&c.Handle, nullptr, 0), AAC_ERR_NULL);
    EXPECT_EQ(DecodeChannelStream(&c.Handle, &pos, 2), AAC_ERR_ELEMENT);
    EXPECT_EQ(pos.BytePtr, w.Bytes.data());
}

TEST(DecodeChannelStream, AdvancesPastTheChannelAndCollectsTns) {
    for (bool tns : {false, true}) {
        Channel c;
        BitWriter w = MinimalLongChannel(tns);
        const int64_t bits = w.Count;
        w.Put(0xAB, 8);  // the next element
        for (int i = 0; i < 1024; ++i) c.Core->SpecCoef[0][i] = 7;
        StreamPosition pos = PositionOver(w);
        const int32_t before = pos.BitsLeft;
        ASSERT_EQ(DecodeChannelStream(&c.Handle, &pos, 0), 0);
        EXPECT_EQ(before - pos.BitsLeft, bits);
        EXPECT_EQ((pos.BytePtr - w.Bytes.data()) * 8 + pos.BitOffset, bits);
        EXPECT_EQ(c.Handle.TnsActive, tns ? 1 : 0);
        EXPECT_EQ(c.Core->ScaleFactor[0][0], 123);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(c.Core->SpecCoef[0][i], 0) << i;
    }
}

TEST(DecodeChannelStream, CommonWindowReadsNoIcsInfo) {
    // Both channels of a pair with a common window go straight from
    // global_gain to section_data and decode along Ics[0], which stays as
    // the pair header left it.
    for (int ch : {0, 1}) {
        Channel c;
        c.Core->CommonWindow = 1;
        c.Core->Ics[0] = IcsInfo{};
        c.Core->Ics[0].max_sfb = 1;
        c.Core->Ics[0].num_window_groups = 1;
        c.Core->Ics[0].window_group_length[0] = 1;
        c.Core->Ics[1].max_sfb = 40;  // must not be used
        const IcsInfo shared = c.Core->Ics[0];
        BitWriter w;
        w.Put(100, 8).Put(1, 4).Put(1, 5);
        PutSf(w, -2);
        w.Put(0, 3);
        PutQuad(w, 1, 1, -1, 0, 1);
        StreamPosition pos = PositionOver(w);
        ASSERT_EQ(DecodeChannelStream(&c.Handle, &pos, ch), 0) << "ch " << ch;
        EXPECT_EQ(8 * static_cast<int32_t>(w.Bytes.size()) - pos.BitsLeft, w.Count) << "ch " << ch;
        EXPECT_EQ(c.Core->ScaleFactor[ch][0], 98) << "ch " << ch;
        EXPECT_EQ(c.Core->SpecCoef[ch][0], 1) << "ch " << ch;
        EXPECT_EQ(c.Core->SpecCoef[ch][1], -1) << "ch " << ch;
        EXPECT_EQ(c.Core->SpecCoef[ch][3], 1) << "ch " << ch;
        EXPECT_EQ(c.Core->Ics[0].max_sfb, shared.max_sfb) << "ch " << ch;
        EXPECT_EQ(c.Core->Ics[0].window_sequence, shared.window_sequence) << "ch " << ch;
        EXPECT_EQ(c.Core->Ics[1].max_sfb, 40) << "ch " << ch;
    }
}

TEST(DecodeChannelStream, RefusedChannelsLeaveThePosition) {
    struct Case { const char* Why; int Want; BitWriter W; };
    std::vector<Case> cases;
    {
        BitWriter w;
        w.Put(100, 8);
        PutLongIcs(w, ONLY_LONG_SEQUENCE, 63);
        cases.push_back({"max_sfb 63", AAC_ERR_ELEMENT, w});
    }
    {
        BitWriter w;
        w.Put(100, 8);
        PutShortIcs(w, 1, 127);
        w.Put(0, 4).Put(1, 3);          // one section of codebook 0
        w.Put("0 0 1 01");              // no pulse, no TNS, gain control, max_band 1
        w.Put(0, 32);
        cases.push_back({"gain control in short windows", AAC_ERR_ELEMENT, w});
    }
    {
        BitWriter w;
        w.Put(100, 8);
        PutLongIcs(w, ONLY_LONG_SEQUENCE, 62);
        w.Put(0, 4);
        for (int i = 0; i < 4; ++i) w.Put(31, 5);
        w.Put(1, 5);
        w.Put(0, 32);
        cases.push_back({"sections past 120 entries", AAC_ERR_ELEMENT, w});
    }
    {
        BitWriter w;
        w.Put(100, 8);
        PutLongIcs(w, ONLY_LONG_SEQUENCE, 0);
        w.Put("0 1 11 0");              // no pulse; TNS with 3 filters, coef_res 0
        for (int f = 0; f < 3; ++f) w.Put(1, 6).Put(31, 5).Put(0, 2).Put(0, 3 * 31);
        w.Put(0, 8);
        cases.push_back({"TNS codes past the coef array", AAC_ERR_ELEMENT, w});
    }
    {
        BitWriter w;
        w.Put(100, 8);
        PutLongIcs(w, ONLY_LONG_SEQUENCE, 0);
        w.Put("1 00 110000 11111 1111 0 0");  // pulse at band 48 (line 928) + 31: fine
        w.Put(0, 8);
        cases.push_back({"pulse within the spectrum", 0, w});
    }
    {
        BitWriter w;
        w.Put(100, 8);
        PutLongIcs(w, ONLY_LONG_SEQUENCE, 0);
        w.Put("1 11 110000");               // four pulses from band 48 (line 928)
        for (int i = 0; i < 4; ++i) w.Put(31, 5).Put(1, 4);  // 928 + 124 > 1023
        w.Put("0 0");
        w.Put(0, 8);
        cases.push_back({"pulse past line 1023", AAC_ERR_ELEMENT, w});
    }
    for (Case& c : cases) {
        Channel ch;
        StreamPosition pos = PositionOver(c.W);
        const StreamPosition before = pos;
        testing::internal::CaptureStdout();
        EXPECT_EQ(DecodeChannelStream(&ch.Handle, &pos, 0), c.Want) << c.Why;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string(c.Why) == "max_sfb 63" ? kMaxSfbMessage : "") << c.Why;
        if (c.Want != 0) {
            EXPECT_EQ(pos.BytePtr, before.BytePtr) << c.Why;
            EXPECT_EQ(pos.BitOffset, before.BitOffset) << c.Why;
            EXPECT_EQ(pos.BitsLeft, before.BitsLeft) << c.Why;
        }
    }
}

TEST(DecodeChannelStream, BandLimitPassesThroughUnchanged) {
    for (int maxSfb : {41, 40}) {
        Channel c;
        c.Core->SampleRateIndex = 11;  // 8 kHz, 40 bands
        BitWriter w;
        w.Put(100, 8);
        PutLongIcs(w, ONLY_LONG_SEQUENCE, maxSfb);
        w.Put(0, 4).Put(31, 5).Put(maxSfb - 31, 5);  // all codebook 0
        w.Put(0, 3);
        StreamPosition pos = PositionOver(w);
        EXPECT_EQ(DecodeChannelStream(&c.Handle, &pos, 0), maxSfb == 41 ? AAC_ERR_BAND_LIMIT : 0);
    }
}

TEST(DecodeChannelStream, RunningPastTheBitsFailsWithThePositionMoved) {
    // Only the whole bytes of the channel are available; its last bits (the
    // all-zero quad codeword among them) are read as zeros past the end.
    Channel c;
    const BitWriter w = MinimalLongChannel(false);
    ASSERT_NE(w.Count % 8, 0);
    const int32_t available = static_cast<int32_t>(w.Count / 8) * 8;
    StreamPosition pos = {w.Bytes.data(), 0, available};
    EXPECT_EQ(DecodeChannelStream(&c.Handle, &pos, 0), AAC_ERR_ELEMENT);
    EXPECT_EQ(pos.BitsLeft, available - w.Count);
    EXPECT_EQ(pos.BytePtr, w.Bytes.data() + w.Count / 8);
    EXPECT_EQ(pos.BitOffset, w.Count % 8);
}

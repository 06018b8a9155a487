// Spectral data decoding on hand-assembled bit strings: quads, pairs,
// escapes, pulses, band limits and the short-window layout.
#include "noiseless/spectral_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "state/band_tables.h"
#include "noiseless/noiseless_test_util.h"

using namespace fixaac;
using noiselesstest::BitWriter;
using noiselesstest::PutPair;
using noiselesstest::PutQuad;
using noiselesstest::ReaderOver;
using noiselesstest::Used;

namespace {

// Fills the output before each decode. None of the expected coefficients equals it, so a slot that
// still holds it was not written and a zero slot was cleared on purpose.
constexpr int32_t kGarbage = 0x5EED;

// Channel 0 of a decoder state, prepared by hand instead of by parsing a header. The tests set
// only the section codebooks they need; the other entries keep what a new CoreState holds. The
// state lives on the heap through Core, and the decoders get it as a raw pointer.
struct Channel {
    std::unique_ptr<CoreState> Core = std::make_unique<CoreState>();
    explicit Channel(int rate, int windowSequence, int maxSfb) {
        Core->SampleRateIndex = rate;
        IcsInfo& ics = Core->Ics[0];
        ics.window_sequence = static_cast<uint8_t>(windowSequence);
        ics.max_sfb = static_cast<uint8_t>(maxSfb);
        ics.num_window_groups = 1;
        // The single group has to cover the whole frame: eight windows for a short sequence, one
        // for the others. Tests that want other groupings overwrite these fields afterwards.
        ics.window_group_length[0] = windowSequence == EIGHT_SHORT_SEQUENCE ? 8 : 1;
        for (int32_t& x : Core->SpecCoef[0]) x = kGarbage;
    }
    int32_t* Coef() { return Core->SpecCoef[0]; }
    // Offsets are relative: the first counts from the first line of band startSfb, each later one
    // from the line of the pulse before it. amps is indexed by the length of offsets, so it must
    // be at least as long. PulseCount holds the number of pulses itself.
    void Pulses(int startSfb, std::vector<int> offsets, std::vector<int> amps) {
        PulseData& p = Core->Pulse[0];
        p.pulse_data_present = 1;
        p.PulseCount = static_cast<uint8_t>(offsets.size());
        p.pulse_start_sfb = static_cast<uint8_t>(startSfb);
        for (size_t i = 0; i < offsets.size(); ++i) {
            p.pulse_offset[i] = static_cast<uint8_t>(offsets[i]);
            p.pulse_amp[i] = static_cast<uint8_t>(amps[i]);
        }
    }
};

// Sample rate indices, which select the band table. The tables of successive rates lie back to
// back, and several tests below depend on which table comes after the chosen one.
constexpr int k48k = 3;
constexpr int k8k = 11;
constexpr int k96k = 0;

}  // namespace

// The buffer is eight values longer than the longest fill, so a write past n shows up as a lost
// kGarbage. For 0 and -4 the test i < n never holds, which means nothing at all may be written.
TEST(ZeroFill, ClearsExactlyN) {
    // Short runs and the long ones that take the wide path.
    int32_t v[1032];
    for (int n : {8, 0, -4, 60, 64, 68, 1024}) {
        for (int32_t& x : v) x = kGarbage;
        ZeroFill(n, v);
        for (int i = 0; i < 1032; ++i) ASSERT_EQ(v[i], i < n ? 0 : kGarbage) << "n " << n << " i " << i;
    }
}

// Each codebook family goes through its own decoder: 1 to 4 carry four values per codeword, 5 to
// 10 carry two, and 11 carries two with escapes. Codebook 11 stays at magnitude 15 here because 16
// is what announces an escape.
TEST(SpectralCodebooks, OneBandOfFourValuesPerCodebook) {
    struct Case { int Cb; int V[4]; };
    const Case cases[] = {
        {1, {1, -1, 0, 1}},     {2, {-1, 0, 0, 1}},     {3, {2, 0, -1, -2}},
        {4, {0, -2, 1, 0}},     {5, {-4, 3, 0, -1}},    {6, {4, -4, 1, 0}},
        {7, {7, -7, 0, 3}},     {8, {-5, 0, 6, 1}},     {9, {12, -12, 0, 7}},
        {10, {-11, 12, 3, 0}},  {11, {15, -15, 0, 1}},  {3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        BitWriter w;
        if (c.Cb <= 4) {
            PutQuad(w, c.Cb, c.V[0], c.V[1], c.V[2], c.V[3]);
        } else {
            PutPair(w, c.Cb, c.V[0], c.V[1]);
            PutPair(w, c.Cb, c.V[2], c.V[3]);
        }
        const int64_t bits = w.Count;
        w.Put(0xFFFFFF, 24);  // must stay unread
        // Four values are decoded and two guard slots follow. The quad decoder is also told where
        // the buffer ends, at out + 4, so this band fits exactly.
        int32_t out[6] = {kGarbage, kGarbage, kGarbage, kGarbage, kGarbage, kGarbage};
        BitReader br = ReaderOver(w);
        if (c.Cb <= 4) {
            ASSERT_EQ(DecodeQuads(&br, c.Cb, 4, out, out + 4), 0);
        } else if (c.Cb <= 10) {
            DecodePairs(&br, c.Cb, 4, out);
        } else {
            DecodeEscapePairs(&br, c.Cb, 4, out);
        }
        // Equal bit counts show that signs and codewords were both consumed in full and that none
        // of the trailing ones were touched.
        EXPECT_EQ(Used(br, w), bits) << "codebook " << c.Cb;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.V[i]) << "codebook " << c.Cb << " value " << i;
        EXPECT_EQ(out[4], kGarbage);
    }
}

// The band asks for 8 lines but only 4 lie before the end pointer. One quad would fit and is
// present in the stream, yet no bit is consumed, so the whole band is checked before the first
// codeword is read.
TEST(SpectralCodebooks, QuadsRefuseABandPastTheEnd) {
    BitWriter w;
    PutQuad(w, 1, 1, 1, 1, 1);
    BitReader br = ReaderOver(w);
    int32_t out[8] = {};
    EXPECT_EQ(DecodeQuads(&br, 1, 8, out, out + 4), -1);
    EXPECT_EQ(Used(br, w), 0);
    EXPECT_EQ(DecodeQuads(&br, 5, 4, out, out + 8), -1);  // not a quad codebook
}

// After the codeword come the sign bits, one per nonzero value, then the escape of y, then that of
// z. An escape is N ones, a zero and a word of N + 4 bits, giving 2^(N + 4) + word. From a
// magnitude of 2^30 on, the result is held at 1 << 30 and the sign still applies, but the word's
// bits must be consumed all the same.
TEST(EscapePairs, EscapeWordsFollowTheSignBits) {
    // Y and Z are the magnitudes coded in the codeword, where 16 means an escape follows. Tail
    // holds everything after the codeword, with spaces between the sign bits, prefixes and words.
    struct Case { const char* Why; int Y, Z; const char* Tail; int32_t WantY, WantZ; };
    const Case cases[] = {
        // (16, 3), sign bits 1, 0, prefix 1 0, word 00101: -(2^5 + 5), 3.
        {"single escape", 16, 3, "10 10 00101", -37, 3},
        // Both escaped: signs 0, 1; y prefix 0, word 1111 (31); z prefix
        // 110, word 000001 (65).
        {"two escapes", 16, 16, "01 0 1111 110 000001", 31, -65},
        // Eight ones: count 12, the largest well-formed magnitude.
        {"largest well-formed", 16, 0, "0 11111111 0 111111111111", 8191, 0},
        // 25 ones: count 29, 2^29 + 2^29 - 1, just under the cap.
        {"just under the cap", 16, 0,
         "0 1111111111111111111111111 0 11111111111111111111111111111", (1 << 30) - 1, 0},
        // 26 ones: count 30; 2^30 + 1 is capped.
        {"capped", 0, 16,
         "1 11111111111111111111111111 0 000000000000000000000000000001", 0, -(1 << 30)},
        // 28 ones: count 32, a word the reader cannot return at once; its
        // 32 bits are skipped.
        {"count 32", 16, 0,
         "0 1111111111111111111111111111 0 11111111111111111111111111111111", 1 << 30, 0},
        // 40 ones: count 44.
        {"count 44", 16, 0,
         "0 1111111111111111111111111111111111111111 0 "
         "11111111111111111111111111111111111111111111", 1 << 30, 0},
    };
    for (const Case& c : cases) {
        BitWriter w;
        // Only the bare codeword is written, since the sign bits are part of Tail. The index is 17
        // * y + z because each magnitude runs from 0 to 16: the pair (16, 3) is entry 275.
        const noiselesstest::Codeword& cw = noiselesstest::FindCodeword("11", 17 * c.Y + c.Z);
        w.Put(cw.Code, cw.Length).Put(c.Tail);
        PutPair(w, 11, -2, 1);  // the next pair must decode from the right place
        const int64_t bits = w.Count;
        w.Put(0, 32);
        BitReader br = ReaderOver(w);
        int32_t out[4] = {};
        DecodeEscapePairs(&br, 11, 4, out);
        EXPECT_EQ(out[0], c.WantY) << c.Why;
        EXPECT_EQ(out[1], c.WantZ) << c.Why;
        EXPECT_EQ(out[2], -2) << c.Why;
        EXPECT_EQ(out[3], 1) << c.Why;
        EXPECT_EQ(Used(br, w), bits) << c.Why;
    }
}

TEST(EscapePairs, PrefixRunningToTheEndOfTheBits) {
    // An escape whose prefix of ones runs to the end of the range: the
    // reader goes into over-read, the value stays capped and nothing faults.
    BitWriter w;
    PutPair(w, 11, 16, 16);  // sign bits 0, 0
    // The prefix of y swallows these ones, which puts its count far above 30 and its value at the
    // cap. Nothing is left for z.
    w.Ones(2000);
    BitReader br = ReaderOver(w);
    int32_t out[2] = {};
    DecodeEscapePairs(&br, 11, 2, out);
    EXPECT_EQ(out[0], 1 << 30);
    EXPECT_EQ(out[1], 16);  // past the end the prefix ends at once: 2^4 + 0
    // The used count goes on growing past the real data, so over-read can be detected from it
    // afterwards.
    EXPECT_GT(Used(br, w), static_cast<int32_t>(8 * w.Bytes.size()));
}

TEST(LongSpectrum, MaxSfbZeroReadsNothingAndPulsesActOnZeros) {
    Channel c(k48k, ONLY_LONG_SEQUENCE, 0);
    c.Pulses(2, {0, 3, 0}, {5, 2, 1});  // band 2 starts at line 8
    BitWriter w;
    w.Put(0xFF, 8);
    BitReader br = ReaderOver(w);
    ASSERT_EQ(DecodeLongSpectrum(c.Core.get(), &br, 0), 0);
    EXPECT_EQ(Used(br, w), 0);
    for (int i = 0; i < 1024; ++i) {
        const int32_t want = i == 8 ? -5 : i == 11 ? -3 : 0;  // line 11 is hit twice: -2, -1
        ASSERT_EQ(c.Coef()[i], want) << i;
    }
}

// The direction of a pulse depends on the value the line holds at that moment, so two pulses on
// one line build on each other.
TEST(LongSpectrum, PulsesAddOnPositiveAndSubtractOtherwise) {
    Channel c(k48k, ONLY_LONG_SEQUENCE, 1);
    c.Core->SectionCodebook[0][0] = 1;
    c.Pulses(0, {0, 1, 1, 0}, {3, 2, 1, 4});
    BitWriter w;
    PutQuad(w, 1, 1, -1, 0, 1);
    BitReader br = ReaderOver(w);
    ASSERT_EQ(DecodeLongSpectrum(c.Core.get(), &br, 0), 0);
    EXPECT_EQ(Used(br, w), w.Count);
    // Line 0: 1 + 3; line 1: -1 - 2; line 2: 0 - 1, then -1 - 4; line 3 untouched.
    const int32_t want[5] = {4, -3, -5, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.Coef()[i], want[i]) << i;
}

TEST(LongSpectrum, PulsesOutsideTheSpectrumRefuseTheChannel) {
    struct Case { const char* Why; int Rate; int StartSfb; std::vector<int> Offsets; int Want;
                  std::vector<int> Lines; };
    const Case cases[] = {
        {"start band past the last table entry", k8k, 41, {0}, AAC_ERR_ELEMENT, {}},
        {"start at line 1024", k8k, 40, {0}, AAC_ERR_ELEMENT, {}},
        {"offsets run past line 1023", k48k, 48, {31, 31, 31, 31}, AAC_ERR_ELEMENT, {}},
        {"offsets end on line 1021", k48k, 48, {31, 31, 31}, 0, {959, 990, 1021}},
        // Band 55 of 48 kHz lies in the 32 kHz table that follows: line 20.
        {"start band beyond the rate's own bands", k48k, 55, {0}, 0, {20}},
    };
    for (const Case& c : cases) {
        Channel ch(c.Rate, ONLY_LONG_SEQUENCE, 0);
        ch.Pulses(c.StartSfb, c.Offsets, std::vector<int>(c.Offsets.size(), 1));
        BitWriter w;
        w.Put(0xFF, 8);
        BitReader br = ReaderOver(w);
        EXPECT_EQ(DecodeLongSpectrum(ch.Core.get(), &br, 0), c.Want) << c.Why;
        EXPECT_EQ(Used(br, w), 0) << c.Why;
        for (int i = 0; i < 1024; ++i) {
            const bool hit = std::find(c.Lines.begin(), c.Lines.end(), i) != c.Lines.end();
            // A refusal leaves every line as it was. On success the lines are zero, and a pulse of
            // amplitude 1 on a zero line subtracts, giving -1.
            const int32_t want = c.Want != 0 ? kGarbage : hit ? -1 : 0;
            ASSERT_EQ(ch.Coef()[i], want) << c.Why << " line " << i;
        }
    }
}

TEST(LongSpectrum, BandLimitAt8kHz) {
    for (int maxSfb : {41, 40}) {
        Channel c(k8k, ONLY_LONG_SEQUENCE, maxSfb);
        for (int i = 0; i < maxSfb; ++i) c.Core->SectionCodebook[0][i] = 1;
        BitWriter w;
        // Twice the 256 bits that a full spectrum of one-bit codewords needs.
        w.Put(0, 512);  // all-zero quads
        BitReader br = ReaderOver(w);
        const int rc = DecodeLongSpectrum(c.Core.get(), &br, 0);
        if (maxSfb == 41) {
            EXPECT_EQ(rc, AAC_ERR_BAND_LIMIT);
            EXPECT_EQ(Used(br, w), 0);
            EXPECT_EQ(c.Coef()[0], kGarbage);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(Used(br, w), 1024 / 4);  // one 1-bit codeword per quad
            EXPECT_EQ(c.Coef()[1023], 0);
        }
    }
}

TEST(LongSpectrum, BandsPastTheRateFollowTheNextTable) {
    // 48 kHz has 49 bands. max_sfb 50: band 49 runs from 1024 back to 0 and
    // reads nothing, and the final zero fill from line 0 clears everything,
    // the decoded band 0 included.
    Channel c(k48k, ONLY_LONG_SEQUENCE, 50);
    c.Core->SectionCodebook[0][0] = 1;
    // Band 49 gets a real codebook so that reading nothing can only come from its negative width,
    // 0 - 1024, and not from an uncoded band.
    c.Core->SectionCodebook[0][49] = 1;
    BitWriter w;
    PutQuad(w, 1, 1, 1, 1, 1);
    const int64_t bits = w.Count;
    w.Put(0xFFFF, 16);
    BitReader br = ReaderOver(w);
    ASSERT_EQ(DecodeLongSpectrum(c.Core.get(), &br, 0), 0);
    EXPECT_EQ(Used(br, w), bits);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(c.Coef()[i], 0) << i;
}

// The five bands are visited, unlike with max_sfb 0, but none of these codebooks has spectral
// codewords. Codebooks 13 to 15 stand for noise and intensity bands, so their lines must be zero
// here and not leftovers.
TEST(LongSpectrum, UncodedCodebooksReadNothingAndStayZero) {
    Channel c(k48k, ONLY_LONG_SEQUENCE, 5);
    const uint8_t cbs[5] = {0, 12, 13, 14, 15};
    for (int i = 0; i < 5; ++i) c.Core->SectionCodebook[0][i] = cbs[i];
    BitWriter w;
    w.Put(0xFFFFFFFF, 32);
    BitReader br = ReaderOver(w);
    ASSERT_EQ(DecodeLongSpectrum(c.Core.get(), &br, 0), 0);
    EXPECT_EQ(Used(br, w), 0);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(c.Coef()[i], 0) << i;
}

TEST(ShortSpectrum, GroupsInterleaveBandsAndLandWindowByWindow) {
    // Groups of 3 and 5 windows, max_sfb 2 at 48 kHz (bands of 4 lines),
    // codebook 1 everywhere; each (window, band) gets its own quad.
    Channel c(k48k, EIGHT_SHORT_SEQUENCE, 2);
    IcsInfo& ics = c.Core->Ics[0];
    ics.num_window_groups = 2;
    ics.window_group_length[0] = 3;
    ics.window_group_length[1] = 5;
    // Codebooks are stored per group and band, at group * max_sfb + band, so two groups of two
    // bands take four entries. The windows of a group share them.
    for (int i = 0; i < 4; ++i) c.Core->SectionCodebook[0][i] = 1;
    // Splits an index from 0 to 80 into four base-3 digits and lowers each by one, which gives
    // values from -1 to 1. Window 0, band 1 has index 36, digits 1 1 0 0, so its quad is 0, 0, -1,
    // -1. The sixteen indices used are all different, so a quad landing in the wrong place is
    // noticed.
    auto quad = [](int w, int sfb, int k) {
        const int index = (7 + 11 * w + 29 * sfb) % 81;
        const int digit[4] = {index / 27, index / 9 % 3, index / 3 % 3, index % 3};
        return digit[k] - 1;
    };
    BitWriter bits;
    const int groupStart[2] = {0, 3};
    // Stream order is group, then band, then window: band 0 of windows 0 to 2 comes before band 1
    // of window 0.
    for (int g = 0; g < 2; ++g) {
        for (int sfb = 0; sfb < 2; ++sfb) {
            for (int w = groupStart[g]; w < groupStart[g] + ics.window_group_length[g]; ++w) {
                PutQuad(bits, 1, quad(w, sfb, 0), quad(w, sfb, 1), quad(w, sfb, 2), quad(w, sfb, 3));
            }
        }
    }
    const int64_t used = bits.Count;
    bits.Put(0xFFFF, 16);
    BitReader br = ReaderOver(bits);
    ASSERT_EQ(DecodeShortSpectrum(c.Core.get(), &br, 0), 0);
    EXPECT_EQ(Used(br, bits), used);
    // In the output each window owns 128 consecutive lines whatever its group, so the decoder has
    // to undo the interleaving. Lines from 8 up lie above max_sfb and must be cleared in every
    // window.
    for (int w = 0; w < 8; ++w) {
        for (int i = 0; i < 128; ++i) {
            const int32_t want = i < 8 ? quad(w, i / 4, i % 4) : 0;
            ASSERT_EQ(c.Coef()[128 * w + i], want) << "window " << w << " line " << i;
        }
    }
}

TEST(ShortSpectrum, BandsPastTheRateFollowTheNextTable) {
    // 48 kHz has 14 short bands: with max_sfb 15, band 14 runs from 128 back
    // to 0 and reads nothing, and the group is cleared from line 0.
    {
        Channel c(k48k, EIGHT_SHORT_SEQUENCE, 15);
        c.Core->SectionCodebook[0][0] = 2;
        // As in the long case, a real codebook on band 14 shows that its negative width is what
        // stops the reading.
        c.Core->SectionCodebook[0][14] = 2;
        BitWriter w;
        for (int i = 0; i < 8; ++i) PutQuad(w, 2, 1, 0, -1, 1);  // band 0 of each window
        const int64_t bits = w.Count;
        w.Put(0xFFFF, 16);
        BitReader br = ReaderOver(w);
        ASSERT_EQ(DecodeShortSpectrum(c.Core.get(), &br, 0), 0);
        EXPECT_EQ(Used(br, w), bits);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(c.Coef()[i], 0) << i;
    }
    // 96 kHz has 12: bands 13 and 14 take lines 0..3 and 4..7 of the 48 kHz
    // table that follows, and the rest of each window is cleared from 8.
    {
        Channel c(k96k, EIGHT_SHORT_SEQUENCE, 15);
        // With one window per group the two bands of a window follow each other in the stream,
        // which is the order the quads are written in below.
        c.Core->Ics[0].num_window_groups = 8;  // eight groups of one window
        for (int g = 0; g < 8; ++g) c.Core->Ics[0].window_group_length[g] = 1;
        for (int g = 0; g < 8; ++g) {
            // Each group has 15 codebook entries, so group 2 uses 43 and 44 for bands 13 and 14.
            c.Core->SectionCodebook[0][15 * g + 13] = 1;
            c.Core->SectionCodebook[0][15 * g + 14] = 1;
        }
        BitWriter w;
        for (int g = 0; g < 8; ++g) {
            PutQuad(w, 1, 1, 1, 1, 1);
            PutQuad(w, 1, -1, -1, -1, -1);
        }
        BitReader br = ReaderOver(w);
        ASSERT_EQ(DecodeShortSpectrum(c.Core.get(), &br, 0), 0);
        EXPECT_EQ(Used(br, w), w.Count);
        for (int i = 0; i < 1024; ++i) {
            const int line = i % 128;
            ASSERT_EQ(c.Coef()[i], line < 4 ? 1 : line < 8 ? -1 : 0) << i;
        }
    }
}

TEST(ShortSpectrum, InconsistentGroupingIsRefused) {
    for (int variant = 0; variant < 2; ++variant) {
        Channel c(k48k, EIGHT_SHORT_SEQUENCE, 1);
        IcsInfo& ics = c.Core->Ics[0];
        if (variant == 0) {
            ics.num_window_groups = 9;
        } else {
            ics.num_window_groups = 2;
            ics.window_group_length[0] = 8;
            ics.window_group_length[1] = 1;
        }
        BitWriter w;
        w.Put(0, 32);
        BitReader br = ReaderOver(w);
        EXPECT_EQ(DecodeShortSpectrum(c.Core.get(), &br, 0), -1) << variant;
        EXPECT_EQ(c.Coef()[0], kGarbage);
    }
}

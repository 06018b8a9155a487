// The inverse quantization that the frame driver has the spectral decoding
// apply to eight-short channels as it decodes them, against the separate
// stages it replaces: DecodeShortSpectrum, then InverseQuantizeChannel.
// Random bytes make the spectral data (every prefix decodes, escapes and
// damaged escapes included); the side information is random per case.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "decoder/frame_driver.h"
#include "noiseless/spectral_data.h"
#include "spectral/inverse_quant.h"
#include "state/band_tables.h"
#include "state/decoder_state.h"
#include "support/simd_levels.h"

namespace fixaac {
namespace {

struct Channel {
    std::unique_ptr<CoreState> Core = std::make_unique<CoreState>();
    AacDecHandle Handle{};
    Channel() { Handle.Core = Core.get(); }
};

struct Case {
    const char* Name;
    int Rate;                  // sampling_frequency_index
    int MaxSfb;
    std::vector<int> Groups;   // window_group_length of each group
    std::vector<int> Codebooks;  // drawn from, per band entry
    std::vector<int> ScaleFactors;  // drawn from, per band entry
    int OddScaleFactor;        // put into one spectrum band when not 0x7FFF
    int OnesPercent;           // share of 0xFF bytes in the data: long codewords and escapes
    bool Converted;            // the fused path takes the channel
    int ZeroPercent = 0;       // share of 0x00 bytes: long runs of the all-zero quads of books 1 and 3
    int OtherScaleFactor = 0x7FFF;  // put into every band of codebook 0, 12..15 when not 0x7FFF
    bool OddLast = false;      // OddScaleFactor goes into the last spectrum band, not the first
    int Bytes = 4000;          // of spectral data; fewer: the runs reach the range's end
};

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

const std::vector<int> kEveryCodebook = Range(0, 15);
const std::vector<int> kSpectrumCodebooks = Range(1, 11);

const Case kCases[] = {
    {"eight groups of one, every codebook", 3, 14, {1, 1, 1, 1, 1, 1, 1, 1}, kEveryCodebook, Range(80, 170), 0x7FFF, 5, true},
    {"groups of 3 and 5", 4, 14, {3, 5}, kSpectrumCodebooks, Range(60, 200), 0x7FFF, 5, true},
    {"one group of eight", 3, 12, {8}, kEveryCodebook, Range(90, 140), 0x7FFF, 5, true},
    {"groups 2, 1, 4, 1 at 22.05 kHz", 7, 15, {2, 1, 4, 1}, kSpectrumCodebooks, Range(100, 180), 0x7FFF, 5, true},
    {"8 kHz bands", 11, 15, {1, 2, 5}, kEveryCodebook, Range(70, 160), 0x7FFF, 5, true},
    {"scale factors at the ends of the rows", 3, 14, {2, 2, 4}, kSpectrumCodebooks, {0, 1, 2, 3, 4, 67, 68, 179, 180, 181, 252, 253, 254, 255}, 0x7FFF, 5, true},
    {"large scale factors and escapes: saturation", 3, 14, {1, 3, 4}, {11}, Range(200, 255), 0x7FFF, 30, true},
    {"damaged escapes past 16383", 3, 14, {4, 4}, {11, 11, 11, 9}, Range(90, 130), 0x7FFF, 60, true},
    {"a scale factor below the rows: separate stages", 3, 14, {1, 1, 1, 1, 1, 1, 1, 1}, kSpectrumCodebooks, Range(90, 130), -3, 5, false},
    {"a scale factor above the rows: separate stages", 3, 14, {4, 4}, kSpectrumCodebooks, Range(90, 130), 256, 5, false},
    {"max_sfb past the rate's bands: separate stages", 3, 15, {2, 6}, kSpectrumCodebooks, Range(90, 130), 0x7FFF, 5, false},
    {"max_sfb 0", 3, 0, {8}, kSpectrumCodebooks, Range(90, 130), 0x7FFF, 5, true},
    {"sparse bits: zero quad runs across bands and windows", 3, 14, {3, 1, 4}, {1, 3, 1, 3, 0, 5}, Range(80, 170),
     0x7FFF, 0, true, 85},
    {"runs of one codebook split by uncoded bands, max_sfb below the rate's bands", 3, 9, {2, 5, 1}, {2, 2, 2, 0, 7, 7, 11, 13},
     Range(80, 170), 0x7FFF, 5, true},
    {"eight groups of fifteen bands: the last group's run ends found band by band", 11, 15, {1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 4, 4, 0, 11, 11, 13}, Range(80, 170), 0x7FFF, 5, true},
    // The entries read past a group's last band are the next group's, of
    // the same codebook: its run must still end at max_sfb.
    {"one codebook 11 run of fifteen bands in groups of 2, 1 and 5", 11, 15, {2, 1, 5}, {11}, Range(90, 150), 0x7FFF,
     20, true},
    {"one codebook 7 run of twelve bands in groups of 6 and 2", 3, 12, {6, 2}, {7}, Range(90, 150), 0x7FFF, 5, true},
    // Only the spectrum bands' scale factors must lie within the rows.
    {"noise, intensity and uncoded bands with scale factors below the rows", 3, 14, {3, 1, 2, 2}, {0, 2, 5, 11, 13, 14, 15},
     Range(80, 170), 0x7FFF, 5, true, 0, -100},
    {"noise, intensity and uncoded bands with scale factors above the rows", 4, 12, {1, 3, 4}, {0, 1, 7, 11, 13, 14, 15},
     Range(80, 170), 0x7FFF, 5, true, 0, 300},
    {"a scale factor above the rows in the last spectrum band: separate stages", 3, 14, {2, 3, 3},
     {0, 4, 9, 13}, Range(90, 130), 256, 5, false, 0, 0x7FFF, true},
    // Book 1 runs go through one slot per quad: bands of 5 to 9 quads (96
    // and 8 kHz), runs across bands and windows, and runs that reach the end
    // of the data (the copy of its last bytes, then the reader).
    {"book 1 runs at 96 kHz: bands of up to 9 quads", 0, 12, {3, 1, 4}, {1, 1, 1, 2, 0}, Range(80, 170), 0x7FFF, 5,
     true, 50},
    {"book 1 runs at 8 kHz in one group of eight", 11, 15, {8}, {1, 1, 1, 11, 0}, Range(80, 170), 0x7FFF, 5, true, 30},
    {"book 1 runs reaching the end of the data", 3, 14, {2, 1, 5}, {1, 1, 1, 4}, Range(80, 170), 0x7FFF, 5, true, 70,
     0x7FFF, false, 24},
    {"book 1 runs past the end of the data", 8, 15, {1, 3, 4}, {1}, Range(80, 170), 0x7FFF, 5, true, 20, 0x7FFF,
     false, 6},
};

void SetUpChannel(const Case& c, std::mt19937* rng, CoreState* core) {
    core->SampleRateIndex = c.Rate;
    IcsInfo& ics = core->Ics[0];
    ics.window_sequence = EIGHT_SHORT_SEQUENCE;
    ics.max_sfb = static_cast<uint8_t>(c.MaxSfb);
    ics.num_window_groups = static_cast<uint8_t>(c.Groups.size());
    for (size_t g = 0; g < c.Groups.size() && g < 8; ++g) ics.window_group_length[g] = static_cast<uint8_t>(c.Groups[g]);
    const int entries = static_cast<int>(c.Groups.size()) * c.MaxSfb;
    int oddAt = -1;
    for (int i = 0; i < entries; ++i) {
        const int cb = c.Codebooks[(*rng)() % c.Codebooks.size()];
        core->SectionCodebook[0][i] = static_cast<uint8_t>(cb);
        core->ScaleFactor[0][i] = static_cast<int16_t>(c.ScaleFactors[(*rng)() % c.ScaleFactors.size()]);
        if (cb >= 1 && cb <= ESC_HCB && (oddAt < 0 || c.OddLast)) oddAt = i;
        if ((cb < 1 || cb > ESC_HCB) && c.OtherScaleFactor != 0x7FFF)
            core->ScaleFactor[0][i] = static_cast<int16_t>(c.OtherScaleFactor);
    }
    if (c.OddScaleFactor != 0x7FFF && oddAt >= 0) core->ScaleFactor[0][oddAt] = static_cast<int16_t>(c.OddScaleFactor);
}

TEST(FusedDequant, ShortWindowsGiveTheSeparateStagesResults) {
    for (const Case& c : kCases) {
        for (const SimdLevel level : testsimd::RunnableSimdLevels()) {
            for (uint32_t seed = 1; seed <= 40; ++seed) {
                SCOPED_TRACE(testing::Message() << c.Name << ", " << testsimd::SimdLevelName(level) << ", seed " << seed);
                std::mt19937 rng(seed);
                Channel fused, separate;
                fused.Core->SimdLevel = level;
                separate.Core->SimdLevel = level;
                SetUpChannel(c, &rng, fused.Core.get());
                std::mt19937 same(seed);
                SetUpChannel(c, &same, separate.Core.get());
                std::vector<uint8_t> data(static_cast<size_t>(c.Bytes));
                for (uint8_t& byte : data) {
                    const int draw = static_cast<int>(rng() % 100);
                    byte = draw < c.OnesPercent ? 0xFF : draw < c.OnesPercent + c.ZeroPercent ? 0 : static_cast<uint8_t>(rng());
                }
                // Stale values: both paths must set every field they own.
                for (Channel* ch : {&fused, &separate}) {
                    ch->Core->Headroom[0] = 77;
                    ch->Core->NoisePresent[0] = 5;
                    ch->Core->IntensityPresent[0] = 5;
                    for (int32_t& v : ch->Core->SpecCoef[0]) v = 0x1234;
                }

                BitReader fusedReader, separateReader;
                BitReaderInit(&fusedReader, static_cast<int32_t>(data.size()), data.data());
                BitReaderInit(&separateReader, static_cast<int32_t>(data.size()), data.data());
                bool converted = !c.Converted;
                int fusedRc = DecodeShortSpectrumConverted(fused.Core.get(), &fusedReader, 0,
                                                           FusedDequantFor(level), &converted);
                ASSERT_EQ(fusedRc, 0);
                ASSERT_EQ(converted, c.Converted);
                if (!converted) {
                    ASSERT_EQ(InverseQuantizeChannel(&fused.Handle, 0), 0);
                }
                ASSERT_EQ(DecodeShortSpectrum(separate.Core.get(), &separateReader, 0), 0);
                ASSERT_EQ(InverseQuantizeChannel(&separate.Handle, 0), 0);

                EXPECT_EQ(BitsUsed(&fusedReader, data.data(), 0), BitsUsed(&separateReader, data.data(), 0));
                EXPECT_EQ(fused.Core->Headroom[0], separate.Core->Headroom[0]);
                EXPECT_EQ(fused.Core->NoisePresent[0], separate.Core->NoisePresent[0]);
                EXPECT_EQ(fused.Core->IntensityPresent[0], separate.Core->IntensityPresent[0]);
                int differing = 0;
                for (int i = 0; i < 1024; ++i) differing += fused.Core->SpecCoef[0][i] != separate.Core->SpecCoef[0][i];
                ASSERT_EQ(differing, 0);

                // The vector levels run the spectral decoders' other build:
                // the fused path of the portable level gives the same.
                if (level == SIMD_PORTABLE || !converted) continue;
                Channel portable;
                std::mt19937 again(seed);
                SetUpChannel(c, &again, portable.Core.get());
                BitReader portableReader;
                BitReaderInit(&portableReader, static_cast<int32_t>(data.size()), data.data());
                bool portableConverted = false;
                ASSERT_EQ(DecodeShortSpectrumConverted(portable.Core.get(), &portableReader, 0,
                                                       FusedDequantFor(SIMD_PORTABLE), &portableConverted), 0);
                ASSERT_TRUE(portableConverted);
                EXPECT_EQ(BitsUsed(&portableReader, data.data(), 0), BitsUsed(&fusedReader, data.data(), 0));
                EXPECT_EQ(portable.Core->Headroom[0], fused.Core->Headroom[0]);
                for (int i = 0; i < 1024; ++i) differing += portable.Core->SpecCoef[0][i] != fused.Core->SpecCoef[0][i];
                ASSERT_EQ(differing, 0);
            }
        }
    }
}

// A grouping that the decoding refuses is refused by the fused path the
// same way, before it reads anything.
TEST(FusedDequant, RefusedGroupingReadsNothing) {
    Channel ch;
    ch.Core->SampleRateIndex = 3;
    IcsInfo& ics = ch.Core->Ics[0];
    ics.window_sequence = EIGHT_SHORT_SEQUENCE;
    ics.max_sfb = 14;
    ics.num_window_groups = 3;
    ics.window_group_length[0] = 4;
    ics.window_group_length[1] = 4;
    ics.window_group_length[2] = 1;   // nine windows
    for (int i = 0; i < 42; ++i) ch.Core->SectionCodebook[0][i] = 5;
    std::vector<uint8_t> data(256, 0x5A);
    BitReader reader;
    BitReaderInit(&reader, static_cast<int32_t>(data.size()), data.data());
    bool converted = true;
    EXPECT_EQ(DecodeShortSpectrumConverted(ch.Core.get(), &reader, 0, FusedDequantFor(SIMD_PORTABLE), &converted), -1);
    EXPECT_FALSE(converted);
    EXPECT_EQ(BitsUsed(&reader, data.data(), 0), 0);
}

}  // namespace
}  // namespace fixaac

#include "parse/headers.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixaac/fixaac.h"
#include "support/adif_builder.h"
#include "support/adts_builder.h"

namespace fixaac {
namespace {

using adif::AdifHeader;
using adif::PceSpec;

struct Handle {
    AacDecHandle* H = nullptr;
    Handle() { AAC_DEC_Init(&H); }
    ~Handle() { AAC_DEC_Cleanup(&H); }
};

int ParseAdts(AacDecHandle* h, const std::vector<uint8_t>& bytes, StreamPosition* pos) {
    *pos = StreamPosition{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    return ParseAdtsHeader(h, pos);
}

TEST(AdtsHeader, Validation) {
    struct Case { const char* what; adts::HeaderFields f; int expected; };
    auto with = [](auto change) { adts::HeaderFields f; f.ChannelConfig = 1; f.FrameLength = 100; change(f); return f; };
    const Case cases[] = {
        {"profile 0", with([](auto& f) { f.Profile = 0; }), 0},
        {"profile 1", with([](auto& f) { f.Profile = 1; }), 0},
        {"profile 3", with([](auto& f) { f.Profile = 3; }), 0},
        {"profile 2", with([](auto& f) { f.Profile = 2; }), AAC_ERR_ADTS_HEADER},
        {"length 1024 mono", with([](auto& f) { f.FrameLength = 1024; }), 0},
        {"length 1025 mono", with([](auto& f) { f.FrameLength = 1025; }), AAC_ERR_ADTS_HEADER},
        {"length 0", with([](auto& f) { f.FrameLength = 0; }), AAC_ERR_ADTS_HEADER},
        {"config 0", with([](auto& f) { f.ChannelConfig = 0; f.FrameLength = 1; }), AAC_ERR_ADTS_HEADER},
        {"config 7", with([](auto& f) { f.ChannelConfig = 7; }), 0},
        {"rate 11", with([](auto& f) { f.RateIndex = 11; }), 0},
        {"rate 12", with([](auto& f) { f.RateIndex = 12; }), AAC_ERR_ADTS_HEADER},
        {"rate 15", with([](auto& f) { f.RateIndex = 15; }), AAC_ERR_ADTS_HEADER},
        {"layer 1", with([](auto& f) { f.Layer = 1; }), AAC_ERR_ADTS_HEADER},
        {"layer 3", with([](auto& f) { f.Layer = 3; }), AAC_ERR_ADTS_HEADER},
    };
    for (const Case& c : cases) {
        Handle h;
        std::vector<uint8_t> bytes = adts::Header(c.f, 0);
        bytes.resize(16, 0);
        StreamPosition pos;
        EXPECT_EQ(ParseAdts(h.H, bytes, &pos), c.expected) << c.what;
        if (c.expected == 0) {
            EXPECT_EQ(pos.BytePtr, bytes.data() + 7) << c.what;
            EXPECT_EQ(h.H->Channels, ConfigChannels[c.f.ChannelConfig]);
            EXPECT_EQ(h.H->SampleRate, SampleRates[c.f.RateIndex]);
            EXPECT_EQ(h.H->Profile, c.f.Profile);
            EXPECT_EQ(h.H->RawBlocksLeft, 1);
            EXPECT_EQ(h.H->ElementId, -1);
        } else {
            EXPECT_EQ(pos.BytePtr, bytes.data()) << c.what;
            EXPECT_EQ(h.H->RawBlocksLeft, 0);
        }
    }
}

TEST(AdtsHeader, CrcHeaderIsNineBytes) {
    adts::HeaderFields f;
    f.Crc = true;
    f.RawBlocks = 3;
    f.FrameLength = 200;
    const std::vector<uint8_t> full = adts::Header(f, 0);
    ASSERT_EQ(full.size(), 9u);
    Handle h;
    StreamPosition pos;
    EXPECT_EQ(ParseAdts(h.H, full, &pos), 0);
    EXPECT_EQ(pos.BytePtr, full.data() + 9);
    EXPECT_EQ(pos.BitsLeft, 0);
    EXPECT_EQ(h.H->Core->Adts.crc_check, 0x1234);
    EXPECT_EQ(h.H->RawBlocksLeft, 3);
    for (size_t n : {7u, 8u}) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(ParseAdts(h.H, cut, &pos), AAC_ERR_NEED_DATA) << n;
    }
}

TEST(AdtsHeader, NullHandle) {
    const std::vector<uint8_t> bytes = adts::Header(adts::HeaderFields{}, 10);
    StreamPosition pos;
    EXPECT_EQ(ParseAdts(nullptr, bytes, &pos), AAC_ERR_NULL);
}

TEST(AdifHeader, ChannelsRateAndProfileFromThePces) {
    struct Case { const char* what; std::vector<PceSpec> pces; int expected; int channels; };
    PceSpec cpe; cpe.Front = 1; cpe.FrontCpe = 1;
    PceSpec sceLfe; sceLfe.Front = 1; sceLfe.Lfe = 1;
    PceSpec mono; mono.Front = 1; mono.Comment = 3;
    PceSpec otherRate = mono; otherRate.RateIndex = 3;
    PceSpec coupling = mono; coupling.Cc = 1;
    PceSpec ssr = mono; ssr.ObjectType = 3;
    const Case cases[] = {
        {"one CPE", {cpe}, 0, 2},
        {"SCE + LFE", {sceLfe}, 0, 2},
        {"mono with comment", {mono}, 0, 1},
        {"two PCEs", {mono, mono}, 0, 2},
        {"rates differ", {mono, otherRate}, AAC_ERR_ADIF_HEADER, 0},
        {"coupling", {coupling}, AAC_ERR_ADIF_HEADER, 0},
        {"object type 3", {ssr}, AAC_ERR_ADIF_HEADER, 0},
    };
    for (const Case& c : cases) {
        Handle h;
        const std::vector<uint8_t> bytes = AdifHeader(c.pces);
        StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
        EXPECT_EQ(ParseAdifHeader(h.H, &pos), c.expected) << c.what;
        if (c.expected != 0) continue;
        EXPECT_EQ(h.H->Channels, c.channels) << c.what;
        EXPECT_EQ(h.H->SampleRate, 44100);
        EXPECT_EQ(h.H->Profile, 1);
        EXPECT_EQ(h.H->BitRate, 0);
        EXPECT_EQ(h.H->Core->Adif.bitrate, 128000);
        EXPECT_EQ(h.H->Core->Adif.adif_buffer_fullness, 0x1234);
        EXPECT_EQ(h.H->Core->Pce[0].StereoMixdown, 0x15);
        EXPECT_EQ(h.H->Core->Pce[0].MatrixMixdown, 0x15);
        EXPECT_EQ(pos.BitsLeft, 0) << c.what;
        EXPECT_EQ(pos.BytePtr, bytes.data() + bytes.size());
    }
}

TEST(AdifHeader, CopyrightCutShortAndBadMagic) {
    PceSpec mono; mono.Front = 1;
    std::vector<uint8_t> bytes = AdifHeader({mono}, true);
    Handle h;
    StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), 0);
    EXPECT_EQ(h.H->Core->Adif.copyright_id[8], 0x38);
    pos = StreamPosition{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size() - 2)};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), AAC_ERR_NEED_DATA);
    bytes[3] = 'G';
    pos = StreamPosition{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), AAC_ERR_ADIF_HEADER);
    EXPECT_EQ(pos.BytePtr, bytes.data());
}

// A header cut anywhere reads zero bits past the cut; that must come out as
// "need data", not as a refused header (the zeros of a cut second PCE name
// sampling_frequency_index 0, which differs from the first PCE's).
TEST(AdifHeader, CutAnywhereNeedsData) {
    PceSpec mono; mono.Front = 1; mono.RateIndex = 3; mono.Comment = 2;
    const std::vector<uint8_t> bytes = AdifHeader({mono, mono});
    for (size_t n = 4; n < bytes.size(); ++n) {  // the driver calls it only after "ADIF"
        Handle h;
        StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(n)};
        EXPECT_EQ(ParseAdifHeader(h.H, &pos), AAC_ERR_NEED_DATA) << n << " of " << bytes.size();
    }
    Handle h;
    StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), 0);
    EXPECT_EQ(h.H->Channels, 2);
    EXPECT_EQ(h.H->SampleRate, 48000);
}

TEST(ProgramConfig, CountsAreRangeChecked) {
    ProgramConfig pces[17] = {};
    EXPECT_EQ(PceChannelCount(pces, 0), -1);
    EXPECT_EQ(PceChannelCount(pces, 17), -1);
    EXPECT_EQ(PceSampleRateIndex(pces, 0), -1);
    EXPECT_EQ(PceChannelCount(pces, 16), 0);
}

}  // namespace
}  // namespace fixaac

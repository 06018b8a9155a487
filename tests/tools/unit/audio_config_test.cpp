// The AudioSpecificConfig reader and the ADTS header made from it.
#include <gtest/gtest.h>

#include <vector>

#include "audio_config.h"

namespace fixaac::tool {
namespace {

struct AscCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int ObjectType, RateIndex, Rate, Channels;
    bool Sbr, Ps;
    int ExtensionRate;
};

TEST(AudioConfig, ReadsTheCoreAndTheSbrSignalling) {
    const AscCase cases[] = {
        {"LC 44.1 kHz stereo", {0x12, 0x10}, 2, 4, 44100, 2, false, false, 0},
        {"LC 48 kHz mono", {0x11, 0x88}, 2, 3, 48000, 1, false, false, 0},
        {"Main 22.05 kHz stereo", {0x0B, 0x90}, 1, 7, 22050, 2, false, false, 0},
        // Hierarchical: object type 5, the SBR rate, then the core type.
        {"SBR AOT 5, core 24 kHz", {0x2B, 0x11, 0x88, 0x00}, 2, 6, 24000, 2, true, false, 48000},
        {"PS AOT 29, core 22.05 kHz mono", {0xEB, 0x8A, 0x08}, 2, 7, 22050, 1, true, true, 44100},
        // Backward-compatible sync extension 0x2b7 after an LC config.
        {"sync extension SBR", {0x13, 0x90, 0x56, 0xE5, 0xA0}, 2, 7, 22050, 2, true, false, 44100},
        {"sync extension SBR and PS", {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80}, 2, 7, 22050, 1,
         true, true, 44100},
        {"sync extension, SBR absent", {0x12, 0x10, 0x56, 0xE5, 0x00}, 2, 4, 44100, 2, false, false, 0},
        // Escape rate index 15 with a 24-bit rate.
        {"explicit 44100 Hz", {0x17, 0x80, 0x56, 0x22, 0x10}, 2, 15, 44100, 2, false, false, 0},
        {"explicit 37800 Hz", {0x17, 0x80, 0x49, 0xD4, 0x10}, 2, 15, 37800, 2, false, false, 0},
        {"7350 Hz", {0x16, 0x10}, 2, 12, 7350, 2, false, false, 0},
        {"5.1", {0x11, 0xB0}, 2, 3, 48000, 6, false, false, 0},
        {"escaped object type 42", {0xF9, 0x48, 0x40}, 42, 4, 44100, 2, false, false, 0},
    };
    for (const AscCase& c : cases) {
        SCOPED_TRACE(c.Name);
        AudioConfig a;
        ASSERT_TRUE(ParseAudioSpecificConfig(c.Bytes.data(), c.Bytes.size(), &a));
        EXPECT_EQ(a.ObjectType, c.ObjectType);
        EXPECT_EQ(a.SampleRateIndex, c.RateIndex);
        EXPECT_EQ(a.SampleRate, c.Rate);
        EXPECT_EQ(a.ChannelConfig, c.Channels);
        EXPECT_EQ(a.Sbr, c.Sbr);
        EXPECT_EQ(a.Ps, c.Ps);
        EXPECT_EQ(a.ExtensionSampleRate, c.ExtensionRate);
    }
}

TEST(AudioConfig, RefusesTruncatedAndReservedConfigs) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},                  // nothing
        {0x12},              // ends inside the rate index
        {0x17, 0x80, 0x56},  // ends inside the 24-bit rate
        {0x2B, 0x11},        // SBR: ends before the extension rate
        {0x2B},              // SBR: ends inside the channel configuration
        {0x16, 0x90},        // rate index 13 (reserved)
        {0x17, 0x10},        // rate index 14 (reserved)
        {0xF8},              // escaped object type cut off
    };
    for (const auto& bytes : cases) {
        AudioConfig a;
        a.ObjectType = 99;
        EXPECT_FALSE(ParseAudioSpecificConfig(bytes.data(), bytes.size(), &a)) << bytes.size();
        EXPECT_EQ(a.ObjectType, 99) << "the config is left alone on failure";
    }
    AudioConfig a;
    EXPECT_FALSE(ParseAudioSpecificConfig(nullptr, 2, &a));
}

TEST(AudioConfig, AdtsHeaderCarriesTheConfigAndTheFrameLength) {
    AudioConfig c;
    const uint8_t lc[] = {0x12, 0x10};
    ASSERT_TRUE(ParseAudioSpecificConfig(lc, 2, &c));
    uint8_t h[7];
    ASSERT_TRUE(WriteAdtsHeader(c, 371, h));
    const int length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xF1);              // MPEG-4, layer 0, no CRC
    EXPECT_EQ(h[2] >> 6, 1);            // profile LC
    EXPECT_EQ((h[2] >> 2) & 0xF, 4);    // 44.1 kHz
    EXPECT_EQ(((h[2] & 1) << 2) | (h[3] >> 6), 2);
    EXPECT_EQ(length, 378);
    EXPECT_EQ(h[6] & 3, 0);             // one raw data block

    // An explicit rate that the table has is written with its index.
    const uint8_t explicitRate[] = {0x17, 0x80, 0x56, 0x22, 0x10};
    ASSERT_TRUE(ParseAudioSpecificConfig(explicitRate, sizeof explicitRate, &c));
    ASSERT_TRUE(WriteAdtsHeader(c, 10, h));
    EXPECT_EQ((h[2] >> 2) & 0xF, 4);

    const struct {
        std::vector<uint8_t> Asc;
        size_t Payload;
    } refused[] = {
        {{0x12, 0x10}, 8185},              // aac_frame_length would pass 8191
        {{0x16, 0x10}, 10},                // 7350 Hz
        {{0x17, 0x80, 0x49, 0xD4, 0x10}, 10},  // 37800 Hz: no index
        {{0x12, 0x00}, 10},                // channel configuration 0
        {{0xF9, 0x48, 0x40}, 10},          // object type 42
    };
    for (const auto& r : refused) {
        ASSERT_TRUE(ParseAudioSpecificConfig(r.Asc.data(), r.Asc.size(), &c));
        uint8_t untouched[7] = {1, 2, 3, 4, 5, 6, 7};
        EXPECT_FALSE(WriteAdtsHeader(c, r.Payload, untouched));
        EXPECT_EQ(untouched[0], 1);
    }
    ASSERT_TRUE(ParseAudioSpecificConfig(lc, 2, &c));
    EXPECT_TRUE(WriteAdtsHeader(c, 8184, h));
}

}  // namespace
}  // namespace fixaac::tool

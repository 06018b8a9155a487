#include "decoder/frame_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixaac/fixaac.h"
#include "support/adts_builder.h"

namespace fixaac {
namespace {

using Bytes = std::vector<uint8_t>;

struct Driver {
    AacDecHandle* H = nullptr;
    std::vector<int16_t> Pcm = std::vector<int16_t>(4096, 0x5555);
    Driver() { AAC_DEC_Init(&H); }
    ~Driver() { AAC_DEC_Cleanup(&H); }
    // One DecodeFrame call over bytes[from, from + n); returns the code and
    // the bytes consumed.
    int Run(const Bytes& b, int32_t* consumed, size_t from = 0, size_t n = SIZE_MAX) {
        if (n == SIZE_MAX) n = b.size() - from;
        const uint8_t* cursor = b.data() + from;
        int32_t left = static_cast<int32_t>(n);
        const int rc = DecodeFrame(H, &cursor, &left, Pcm.data());
        *consumed = static_cast<int32_t>(n) - left;
        EXPECT_EQ(cursor, b.data() + from + *consumed);
        return rc;
    }
};

TEST(FindSync, SmallestOffsetAndNeverTheLastByte) {
    const uint8_t a[] = {0x00, 0xFF, 0xEF, 0xFF, 0xF1};
    EXPECT_EQ(FindSync(a, 5), 3);
    EXPECT_EQ(FindSync(a, 4), -1);
    const uint8_t b[] = {0xFF};
    EXPECT_EQ(FindSync(b, 1), -1);
    EXPECT_EQ(FindSync(b, 0), -1);
}

TEST(FrameDriver, NullHandle) {
    const Bytes b = adts::SilentFrame(2);
    const uint8_t* cursor = b.data();
    int32_t left = static_cast<int32_t>(b.size());
    EXPECT_EQ(DecodeFrame(nullptr, &cursor, &left, nullptr), AAC_ERR_NULL);
}

TEST(FrameDriver, ConsumesExactlyTheFrame) {
    for (bool crc : {false, true}) {
        Driver d;
        Bytes b = adts::SilentFrame(2, crc);
        const int32_t frame = static_cast<int32_t>(b.size());
        adts::Append(&b, Bytes(20, 0x00));
        int32_t used = 0;
        EXPECT_EQ(d.Run(b, &used), 0);
        EXPECT_EQ(used, frame);
        EXPECT_EQ(d.H->FrameCount, 1);
        EXPECT_EQ(d.H->Format, 1);
        // Exactly the frame staged is enough, with or without CRC.
        Driver e;
        EXPECT_EQ(e.Run(b, &used, 0, static_cast<size_t>(frame)), 0) << crc;
        EXPECT_EQ(e.Run(b, &used, 0, static_cast<size_t>(frame)), 0) << crc;
    }
}

TEST(FrameDriver, IncompleteFramesNeedData) {
    Driver d;
    Bytes b(5, 0x00);
    adts::Append(&b, adts::SilentFrame(2));
    int32_t used = 0;
    EXPECT_EQ(d.Run(b, &used, 0, 5 + 6), AAC_ERR_NEED_DATA);  // 6 bytes from the sync
    EXPECT_EQ(d.H->SyncOffset, 5);
    EXPECT_EQ(d.Run(b, &used, 0, b.size() - 1), AAC_ERR_NEED_DATA);
    EXPECT_EQ(d.H->RawBlocksLeft, 0);  // the header is read again next time
    EXPECT_EQ(d.Run(b, &used), 0);
    EXPECT_EQ(used, static_cast<int32_t>(b.size()));
    EXPECT_EQ(d.Run(Bytes(40, 0x12), &used), AAC_ERR_NEED_DATA);
    EXPECT_EQ(d.H->SyncOffset, 40);
}

// The completeness test counts the real header (7 or 9 bytes): a frame one
// byte short needs data, and so does a CRC header cut after 7 or 8 bytes; in
// each case RawBlocksLeft is 0 so that the header is read again, and
// SyncOffset points at the sync.
TEST(FrameDriver, CutFramesAndHeadersNeedDataFromTheirSync) {
    for (bool crc : {false, true}) {
        Bytes b(3, 0x00);
        adts::HeaderFields f;
        f.Crc = crc;
        f.RawBlocks = 2;
        const Bytes frame = adts::Frame(f, adts::SilentBlock(2));
        adts::Append(&b, frame);
        std::vector<size_t> cuts = {b.size() - 1};
        if (crc) cuts.insert(cuts.end(), {3 + 7, 3 + 8});
        for (size_t n : cuts) {
            Driver d;
            int32_t used = 0;
            EXPECT_EQ(d.Run(b, &used, 0, n), AAC_ERR_NEED_DATA) << crc << " " << n;
            EXPECT_EQ(d.H->RawBlocksLeft, 0) << crc << " " << n;
            EXPECT_EQ(d.H->SyncOffset, 3) << crc << " " << n;
            EXPECT_EQ(d.Run(b, &used), 0) << crc << " " << n;
            EXPECT_EQ(d.H->SyncOffset, 3);  // the length of the junk before the sync
            EXPECT_EQ(d.H->RawBlocksLeft, 1);
        }
    }
}

TEST(FrameDriver, AdifIsDetectedOnlyAtTheStart) {
    Driver d;
    Bytes b = {'A', 'D', 'I', 'F'};
    int32_t used = 0;
    EXPECT_EQ(d.Run(b, &used, 0, 3), AAC_ERR_NEED_DATA);  // fewer than 4 bytes
    EXPECT_EQ(d.H->Format, 0);
    Bytes later = adts::SilentFrame(2);
    adts::Append(&later, b);
    EXPECT_EQ(d.Run(later, &used), 0);
    EXPECT_EQ(d.H->Format, 1);
}

TEST(FrameDriver, MultiBlockFrameIsTestedOnceAndReadBlockByBlock) {
    adts::HeaderFields f;
    f.RawBlocks = 3;
    const Bytes block = adts::SilentBlock(2);
    const Bytes b = adts::Frame(f, block);
    Driver d;
    int32_t used = 0;
    EXPECT_EQ(d.Run(b, &used, 0, b.size() - 1), AAC_ERR_NEED_DATA);
    EXPECT_EQ(d.H->RawBlocksLeft, 0);
    EXPECT_EQ(d.Run(b, &used), 0);
    EXPECT_EQ(used, 7 + static_cast<int32_t>(block.size()));
    EXPECT_EQ(d.H->RawBlocksLeft, 2);
    size_t at = static_cast<size_t>(used);
    for (int i = 0; i < 2; ++i) {
        d.H->SyncOffset = 5;  // left by an earlier search: a later block resets it
        EXPECT_EQ(d.Run(b, &used, at), 0);
        EXPECT_EQ(d.H->SyncOffset, 0);
        EXPECT_EQ(used, static_cast<int32_t>(block.size()));
        at += static_cast<size_t>(used);
    }
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(d.H->RawBlocksLeft, 0);
}

// A block that fails leaves the rest of its ADTS frame unlocatable (the
// caller steps 2 or 7 bytes from the sync, into the header or the failed
// block): the frame is forgotten and the next attempt searches for a sync.
TEST(FrameDriver, AFailedBlockEndsItsFrame) {
    BitWriter tagOne;
    tagOne.Put(0, 3);
    tagOne.Put(1, 4);  // SCE with element_instance_tag 1
    tagOne.Align();
    struct Case { int config; Bytes block; int rc; };
    const Case cases[] = {
        {2, tagOne.Bytes, AAC_ERR_ELEMENT},
        {3, adts::SilentBlock(2), AAC_ERR_CHANNELS},
    };
    for (const Case& c : cases) {
        adts::HeaderFields f;
        f.ChannelConfig = c.config;
        f.RawBlocks = 4;
        const Bytes b = adts::Frame(f, c.block);
        Driver d;
        int32_t used = 0;
        EXPECT_EQ(d.Run(b, &used), c.rc);
        EXPECT_EQ(d.H->RawBlocksLeft, 0) << c.config;
    }
}

TEST(FrameDriver, ChannelCountsAreChecked) {
    adts::HeaderFields stereo;
    {
        BitWriter w;  // CPE then LFE: a third channel
        adts::PutSilentCpe(&w);
        adts::PutSilentLfe(&w);
        adts::PutEnd(&w);
        Driver d;
        int32_t used = 0;
        EXPECT_EQ(d.Run(adts::Frame(stereo, w.Bytes), &used), AAC_ERR_ELEMENT);
    }
    {
        // Two SCEs make a stereo frame, as output channels 0 and 1 in
        // bitstream order: the second one's KBD window shape is the
        // history of output channel 1.
        BitWriter w;
        adts::PutSilentSce(&w);
        w.Put(0, 3);
        w.Put(0, 4);
        w.Put(100, 8);
        w.Put(0, 3);
        w.Put(1, 1);  // window_shape KBD
        w.Put(0, 10);
        adts::PutEnd(&w);
        Driver d;
        int32_t used = 0;
        EXPECT_EQ(d.Run(adts::Frame(stereo, w.Bytes), &used), 0);
        EXPECT_EQ(d.H->Core->LastWindowShape[0], 0);
        EXPECT_EQ(d.H->Core->LastWindowShape[1], 1);
    }
    for (int config : {3, 7}) {
        adts::HeaderFields many;
        many.ChannelConfig = config;
        Driver d;
        int32_t used = 0;
        EXPECT_EQ(d.Run(adts::Frame(many, adts::SilentBlock(2)), &used), AAC_ERR_CHANNELS);
        EXPECT_EQ(d.H->Channels, ConfigChannels[config]);  // the header was read
    }
}

TEST(FrameDriver, EndInTheMiddleOfAByteTakesTheRestOfIt) {
    adts::HeaderFields mono;
    mono.ChannelConfig = 1;
    BitWriter w;
    adts::PutSilentSce(&w);
    adts::PutFill(&w, 0);
    w.Put(7, 3);  // END, not aligned by the writer
    const int payloadBits = w.BitCount;
    ASSERT_NE(payloadBits % 8, 0);
    w.Align();
    Bytes b = adts::Frame(mono, w.Bytes);
    int32_t used = 0;
    Driver d;
    EXPECT_EQ(d.Run(b, &used), 0);
    EXPECT_EQ(used, 7 + (payloadBits + 7) / 8);
}

}  // namespace
}  // namespace fixaac

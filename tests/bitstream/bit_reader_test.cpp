#include "bitstream/bit_reader.h"

#include <gtest/gtest.h>

namespace fixaac {
namespace {

TEST(BitReader, ReadsAcrossTheCacheRefill) {
    const uint8_t bytes[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    BitReader br;
    BitReaderInit(&br, 5, bytes);
    EXPECT_EQ(ReadBits(&br, 12), 0x123u);
    EXPECT_EQ(ReadBits(&br, 12), 0x456u);
    EXPECT_EQ(ReadBits(&br, 12), 0x789u);  // 8 bits from the full cache, 4 from the 1-byte refill
    EXPECT_EQ(ReadBits(&br, 4), 0xAu);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 40);
}

TEST(BitReader, ZeroAndModuloCountsReadNothing) {
    const uint8_t bytes[4] = {0xFF, 0x00, 0xFF, 0x00};
    BitReader br;
    BitReaderInit(&br, 4, bytes);
    ReadBits(&br, 3);
    const BitReader before = br;
    EXPECT_EQ(ReadBits(&br, 0), 0u);
    EXPECT_EQ(ReadBits(&br, 32), 0u);  // only the low five bits of a count are used
    EXPECT_EQ(br.NextByte, before.NextByte);
    EXPECT_EQ(br.Cache, before.Cache);
    EXPECT_EQ(br.CachedBits, before.CachedBits);
    EXPECT_EQ(br.BytesLeft, before.BytesLeft);
    EXPECT_EQ(ReadBits(&br, 37), 0x1Fu);  // 37 is read as 5
}

TEST(BitReader, OverReadYieldsZerosAndIsVisibleInBitsUsed) {
    const uint8_t bytes[1] = {0xA5};
    BitReader br;
    BitReaderInit(&br, 1, bytes);
    EXPECT_EQ(ReadBits(&br, 8), 0xA5u);
    EXPECT_EQ(ReadBits(&br, 8), 0u);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 16);
    EXPECT_EQ(ReadBits(&br, 31), 0u);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 47);
}

TEST(BitReader, PeekAcrossTheCacheEndLeavesTheReaderAlone) {
    const uint8_t bytes[5] = {0xFF, 0xFF, 0xFF, 0xF8, 0xC3};
    BitReader br;
    BitReaderInit(&br, 5, bytes);
    ReadBits(&br, 27);  // 5 bits (11000) stay in the cache, 1 byte left
    ASSERT_EQ(br.CachedBits, 5);
    ASSERT_EQ(br.BytesLeft, 1);
    const BitReader before = br;
    EXPECT_EQ(PeekBits(&br, 19), (0x18u << 14) | (0xC3u << 6));
    EXPECT_EQ(br.Cache, before.Cache);
    EXPECT_EQ(br.CachedBits, before.CachedBits);
    EXPECT_EQ(br.NextByte, before.NextByte);
    EXPECT_EQ(ReadBits(&br, 13), (0x18u << 8) | 0xC3u);
}

TEST(BitReader, ByteAlignSkipsToTheNextByteOnly) {
    const uint8_t bytes[3] = {0xE0, 0xAB, 0xCD};
    BitReader br;
    BitReaderInit(&br, 3, bytes);
    ByteAlign(&br);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 0);
    EXPECT_EQ(ReadBits(&br, 3), 7u);
    ByteAlign(&br);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 8);
    EXPECT_EQ(ReadBits(&br, 8), 0xABu);
    ByteAlign(&br);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 16);
}

TEST(BitReader, PositionHandOverKeepsBitOffsets) {
    const uint8_t bytes[3] = {0x01, 0xF0, 0x0F};
    StreamPosition pos{bytes, 7, 17};  // bit 7 of byte 0 onward
    BitReader br;
    BitReaderAt(&br, &pos);
    EXPECT_EQ(BitsUsed(&br, pos.BytePtr, pos.BitOffset), 0);
    EXPECT_EQ(ReadBits(&br, 5), 0x1Fu);  // 1 from byte 0, 1111 from byte 1
    EXPECT_EQ(AdvancePosition(&pos, &br), 12);
    EXPECT_EQ(pos.BytePtr, bytes + 1);
    EXPECT_EQ(pos.BitOffset, 4);
    BitReaderAt(&br, &pos);
    EXPECT_EQ(ReadBits(&br, 12), 0x00Fu);
    EXPECT_EQ(AdvancePosition(&pos, &br), 0);
    BitReaderAt(&br, &pos);
    ReadBits(&br, 1);
    EXPECT_LT(AdvancePosition(&pos, &br), 0);  // ran past the available bits
}

}  // namespace
}  // namespace fixaac

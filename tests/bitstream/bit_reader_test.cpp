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

// SkipBits takes counts modulo 32, drops the cached bits it skips over, and
// past the end goes negative exactly as ReadBits does.
TEST(BitReader, SkipBitsLikeReadBits) {
    const uint8_t bytes[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    BitReader br;
    BitReaderInit(&br, 6, bytes);
    SkipBits(&br, 32);  // a count of 0
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 0);
    SkipBits(&br, 36);  // 4
    EXPECT_EQ(ReadBits(&br, 8), 0x23u);
    SkipBits(&br, 24);  // crosses into the two-byte refill
    EXPECT_EQ(ReadBits(&br, 8), 0xABu);
    SkipBits(&br, 12);  // 4 bits left, 8 past the end
    EXPECT_EQ(br.CachedBits, -8);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 56);
    SkipBits(&br, 5);
    EXPECT_EQ(BitsUsed(&br, bytes, 0), 61);
    EXPECT_EQ(br.Cache, 0u);
    EXPECT_EQ(br.BytesLeft, 0);
}

// PeekBits reads whole bytes beyond the cache (up to four), gives zeros past
// the end and in the over-read state, and never changes the reader.
TEST(BitReader, PeekBitsBeyondTheCache) {
    const uint8_t bytes[5] = {0x80, 0x00, 0x00, 0x01, 0xFF};
    struct Case { int skip; uint32_t n; uint32_t expected; };
    const Case cases[] = {
        {0, 31, 0x40000000u},           // nothing cached: four bytes, the last bit dropped
        {0, 0, 0u},
        {1, 8, 0x00u},                  // inside the cache
        {31, 9, (1u << 8) | 0xFFu},     // 1 cached bit and the last byte
        {33, 9, 0x7Fu << 2},            // 7 cached bits, then the end: zeros
        {40, 12, 0u},                   // everything read
        {48, 12, 0u},                   // over-read state
    };
    for (const Case& c : cases) {
        BitReader br;
        BitReaderInit(&br, 5, bytes);
        for (int left = c.skip; left > 0; left -= 8) ReadBits(&br, static_cast<uint32_t>(left < 8 ? left : 8));
        const BitReader before = br;
        EXPECT_EQ(PeekBits(&br, c.n), c.expected) << c.skip << " " << c.n;
        EXPECT_EQ(br.Cache, before.Cache);
        EXPECT_EQ(br.CachedBits, before.CachedBits);
        EXPECT_EQ(br.NextByte, before.NextByte);
        EXPECT_EQ(br.BytesLeft, before.BytesLeft);
        EXPECT_EQ(ReadBits(&br, c.n), c.expected) << "read after peek " << c.skip << " " << c.n;
    }
}

// In the over-read state ByteAlign still leaves the consumed count a
// multiple of 8.
TEST(BitReader, ByteAlignAfterAnOverRead) {
    const uint8_t bytes[1] = {0xFF};
    for (uint32_t n : {9u, 11u, 16u, 23u}) {
        BitReader br;
        BitReaderInit(&br, 1, bytes);
        ReadBits(&br, n);
        ASSERT_LT(br.CachedBits, 0);
        ByteAlign(&br);
        EXPECT_EQ(BitsUsed(&br, bytes, 0), static_cast<int32_t>((n + 7) / 8 * 8)) << n;
    }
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

// MSB-first bit reader over a byte range, through a 32-bit cache refilled
// four bytes at a time, with a look-ahead that leaves the reader unchanged.
//
// Reading past the end never touches memory outside the range: the missing
// bits read as zero and CachedBits goes negative by their number, so the
// caller sees the overrun in BitsUsed. All counts are taken modulo 32, and no
// shift by 32 or more is ever performed.
#ifndef FIXAAC_BITSTREAM_BIT_READER_H
#define FIXAAC_BITSTREAM_BIT_READER_H

#include <cstdint>

namespace fixaac {

struct BitReader {
    const uint8_t* NextByte;  // first byte of the range not yet loaded into Cache
    uint32_t Cache;           // next unread bit is bit 31; bits below the valid ones are 0
    int32_t CachedBits;       // valid bits in Cache (0..32); negative after an over-read
    int32_t BytesLeft;        // bytes not yet loaded; NextByte + BytesLeft is the range end
};

// The position that parsers running one after another over a frame hand on.
struct StreamPosition {
    const uint8_t* BytePtr;  // current byte
    int32_t BitOffset;       // bits of *BytePtr already consumed (0..7)
    int32_t BitsLeft;        // bits from here to the end of the available input
};

inline void BitReaderInit(BitReader* br, int32_t byteCount, const uint8_t* bytes) {
    br->NextByte = bytes;
    br->Cache = 0;
    br->CachedBits = 0;
    br->BytesLeft = byteCount;
}

// The top n bits of w, n in 0..32, without shifting by 32.
inline uint32_t TopBits(uint32_t w, uint32_t n) {
    return n == 0 ? 0u : w >> (32u - n);
}

// w << n for n in 0..32, 0 for n = 32.
inline uint32_t ShiftOut(uint32_t w, uint32_t n) {
    return n >= 32 ? 0u : w << n;
}

inline void RefillCache(BitReader* br) {
    const uint8_t* p = br->NextByte;
    if (br->BytesLeft >= 4) {
        br->Cache = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                    (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
        br->NextByte = p + 4;
        br->CachedBits = 32;
        br->BytesLeft -= 4;
        return;
    }
    uint32_t cache = 0;
    const int32_t n = br->BytesLeft > 0 ? br->BytesLeft : 0;
    for (int32_t i = 0; i < n; ++i) cache |= static_cast<uint32_t>(p[i]) << (24 - 8 * i);
    br->Cache = cache;
    br->NextByte = p + n;
    br->CachedBits = 8 * n;
    br->BytesLeft = 0;
}

inline uint32_t ReadBits(BitReader* br, uint32_t n) {
    n &= 31;
    uint32_t result = TopBits(br->Cache, n);
    br->Cache = ShiftOut(br->Cache, n);
    br->CachedBits -= static_cast<int32_t>(n);
    if (br->CachedBits < 0) {
        // The cache held fewer than n valid bits; the low k bits of result are 0.
        // k <= 31 always: CachedBits was >= 0 before, or the range is exhausted
        // and the refill below delivers nothing anyway.
        const uint32_t k = static_cast<uint32_t>(-br->CachedBits);
        RefillCache(br);
        const uint32_t kk = k > 32 ? 32 : k;
        result |= TopBits(br->Cache, kk);
        br->CachedBits -= static_cast<int32_t>(k);
        br->Cache = ShiftOut(br->Cache, kk);
    }
    return result;
}

inline void SkipBits(BitReader* br, uint32_t n) {
    n &= 31;
    if (static_cast<int32_t>(n) > br->CachedBits) {
        n -= static_cast<uint32_t>(br->CachedBits);  // CachedBits may be negative: n grows
        RefillCache(br);
    }
    br->Cache = ShiftOut(br->Cache, n);
    br->CachedBits -= static_cast<int32_t>(n);
}

inline uint32_t PeekBits(const BitReader* br, uint32_t n) {
    n &= 31;
    uint32_t result = TopBits(br->Cache, n);
    int32_t need = static_cast<int32_t>(n) - br->CachedBits;
    // With nothing left in the range the missing bits are zero; returning here
    // also keeps a deep over-read from looping over bytes that do not exist.
    if (need <= 0 || br->BytesLeft <= 0) return result;
    const uint8_t* p = br->NextByte;
    const uint8_t* end = br->NextByte + br->BytesLeft;
    uint32_t acc = 0;
    while (need > 0) {
        acc <<= 8;
        if (p < end) acc |= *p++;
        need -= 8;
    }
    // need is now -e, e in 0..7: the surplus bits of the last byte read.
    return result | (acc >> static_cast<uint32_t>(-need));
}

// Bits consumed since bit startBit of startByte, for a reader initialised at
// startByte. Exceeds the range length by the over-read count after an over-read.
inline int32_t BitsUsed(const BitReader* br, const uint8_t* startByte, int32_t startBit) {
    return static_cast<int32_t>(br->NextByte - startByte) * 8 - br->CachedBits - startBit;
}

inline void ByteAlign(BitReader* br) {
    SkipBits(br, static_cast<uint32_t>(br->CachedBits) & 7u);
}

// Hand-over steps 1 and 2: a reader over the bytes that remain at pos, with
// the consumed bits of the first byte stepped over.
inline void BitReaderAt(BitReader* br, const StreamPosition* pos) {
    BitReaderInit(br, (pos->BitsLeft + 7) >> 3, pos->BytePtr);
    ReadBits(br, static_cast<uint32_t>(pos->BitOffset));
}

// Hand-over step 4: moves pos past the bits br consumed. Returns the new
// BitsLeft, negative when the parse ran past the available input.
inline int32_t AdvancePosition(StreamPosition* pos, const BitReader* br) {
    const int32_t used = BitsUsed(br, pos->BytePtr, pos->BitOffset);
    const int32_t total = used + pos->BitOffset;
    pos->BytePtr += total >> 3;
    pos->BitOffset = total & 7;
    pos->BitsLeft -= used;
    return pos->BitsLeft;
}

}  // namespace fixaac

#endif  // FIXAAC_BITSTREAM_BIT_READER_H

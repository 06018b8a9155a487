// Reading codewords straight from memory: the fast path of the Huffman
// decoding loops of the spectral data and the scale factors.
//
// While at least kAheadBytes bytes of the reader's range lie ahead of the
// position, a decoding loop takes a 64-bit window straight from memory at the
// bit position instead of calling PeekBits and SkipBits; within the range
// the bits are the same. When the direct reading ends, EndDirect puts the
// BitReader into exactly the state its own calls would have left, wherever
// the position lies: the reader loads whole words only when a read needs
// bits beyond the cache, one word per 32 bits crossed (every read and skip
// takes at most 31 bits), then the 0..3 bytes after the last whole word of
// the range as one partial word, then nothing (zeros, with CachedBits
// negative by the bits read past the end). So its state follows from the
// number of bits consumed alone, also past the end of the range.
#ifndef FIXAAC_NOISELESS_DIRECT_BITS_H
#define FIXAAC_NOISELESS_DIRECT_BITS_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "bitstream/bit_reader.h"

namespace fixaac {

inline constexpr int64_t kAheadBytes = 12;  // an 8-byte window plus the word a final refill loads

struct DirectBits {
    BitReader* Reader;
    bool Direct;             // reading straight from memory; Reader not yet updated
    const uint8_t* Origin;   // Reader->NextByte when the direct reading began
    int64_t Pos;             // next unread bit, relative to Origin (negative: still cached)
    int64_t LastByte;        // a window may start at byte Pos >> 3 while that is at most this
    uint32_t Cache;          // the reader's cache, bit count and bytes left at the start
    int32_t CachedBits;
    int32_t BytesLeft;
};

inline void BeginDirect(BitReader* reader, DirectBits* b) {
    b->Reader = reader;
    // Any state but an over-read: the cached bits are the last ones loaded,
    // right before NextByte. Windows are read only while Pos >> 3 is at
    // most LastByte (negative when the range holds fewer than kAheadBytes).
    b->Direct = reader->CachedBits >= 0;
    b->Origin = reader->NextByte;
    b->Pos = -reader->CachedBits;
    b->LastByte = reader->BytesLeft - kAheadBytes;
    b->Cache = reader->Cache;
    b->CachedBits = reader->CachedBits;
    b->BytesLeft = reader->BytesLeft;
}

inline void EndDirect(DirectBits* b) {
    if (!b->Direct) return;
    b->Direct = false;
    BitReader* r = b->Reader;
    const int64_t pos = b->Pos;
    if (pos <= 0) {  // still within the cache the reader held
        r->Cache = ShiftOut(b->Cache, static_cast<uint32_t>(pos + b->CachedBits));
        r->CachedBits = static_cast<int32_t>(-pos);
        return;
    }
    const int64_t bytes = b->BytesLeft;     // of the range from Origin on
    const int64_t words = (pos + 31) >> 5;  // refills the reader would have made
    if (4 * words <= bytes) {               // all of them whole words
        r->NextByte = b->Origin + 4 * words;
        r->BytesLeft = static_cast<int32_t>(bytes - 4 * words);
        r->CachedBits = static_cast<int32_t>(32 * words - pos);
        const uint8_t* w = r->NextByte - 4;
        const uint32_t word = (static_cast<uint32_t>(w[0]) << 24) | (static_cast<uint32_t>(w[1]) << 16) |
                              (static_cast<uint32_t>(w[2]) << 8) | static_cast<uint32_t>(w[3]);
        r->Cache = ShiftOut(word, static_cast<uint32_t>(32 - r->CachedBits));
        return;
    }
    // Past the last whole word: the rest of the range (0..3 bytes) is loaded
    // as the last, partial word; past it the reader has run out.
    r->NextByte = b->Origin + bytes;
    r->BytesLeft = 0;
    r->CachedBits = static_cast<int32_t>(8 * bytes - pos);
    uint32_t cache = 0;
    if (r->CachedBits > 0) {  // within the partial word: 1..23 of its bits consumed
        const int64_t whole = bytes & ~int64_t{3};
        for (int64_t i = whole; i < bytes; ++i)
            cache |= static_cast<uint32_t>(b->Origin[i]) << (24 - 8 * (i - whole));
        cache <<= static_cast<uint32_t>(pos - 8 * whole);
    }
    r->Cache = cache;
}

// At the top of every codeword: leaves the direct reading near the end.
inline void CheckDirect(DirectBits* b) {
    if (b->Direct && (b->Pos >> 3) > b->LastByte) EndDirect(b);
}

// At least 57 valid bits from bit pos of origin on, the first in bit 63.
inline uint64_t WindowAt(const uint8_t* origin, int64_t pos) {
    uint64_t w;
    std::memcpy(&w, origin + (pos >> 3), sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w << (pos & 7);
}

inline uint64_t Window(const DirectBits* b) { return WindowAt(b->Origin, b->Pos); }

// The next `bits` bits (1..31) at the top of a word, as PeekBits gives them
// shifted up; in direct reading the bits below are the following ones, which
// no caller looks at.
inline uint32_t Look(const DirectBits* b, int bits) {
    if (b->Direct) return static_cast<uint32_t>(Window(b) >> 32);
    return PeekBits(b->Reader, static_cast<uint32_t>(bits)) << (32 - bits);
}

inline void Consume(DirectBits* b, int bits) {
    if (b->Direct) {
        b->Pos += bits;
    } else {
        SkipBits(b->Reader, static_cast<uint32_t>(bits));
    }
}

// The direct loops of the spectral data and the scale factors keep the next
// bits in a 64-bit buffer in a register rather than loading a window at the
// bit position for every codeword: the load for a refill is issued from an address known since the
// previous refill, off the chain codeword -> length -> next codeword.
//
// The top Avail bits of Bits are the stream's from the bit position on; the
// bits below them are the stream's following bits or zeros (a refill ORs the
// same bits in again). Next is the byte at which the bit past the Avail ones
// starts: the position is 8 (Next - Origin) - Avail. A loop may go on while
// Next lies at most LastByte + 4 bytes past Origin (its 8 bytes then lie in
// the range) and starts only while Pos >> 3 is at most LastByte.
struct BitBuffer {
    uint64_t Bits;
    int64_t Avail;
    const uint8_t* Next;
};

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

// From bit pos of origin on (pos >= -32: the cached word lies before origin).
inline BitBuffer BufferAt(const uint8_t* origin, int64_t pos) {
    const uint8_t* p = origin + (pos >> 3);
    return {LoadBigEndian64(p) << (pos & 7), 56 - (pos & 7), p + 7};
}

// Afterwards at least 56 bits are valid (Avail 56..63). Reads the 8 bytes at Next.
inline void Refill(BitBuffer* f) {
    f->Bits |= LoadBigEndian64(f->Next) >> f->Avail;
    f->Next += (63 - f->Avail) >> 3;
    f->Avail |= 56;
}

inline int64_t BufferPos(const BitBuffer& f, const uint8_t* origin) {
    return 8 * (f.Next - origin) - f.Avail;
}

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_DIRECT_BITS_H

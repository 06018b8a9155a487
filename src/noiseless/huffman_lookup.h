// Table-driven canonical Huffman decoding: the top K bits of the look-ahead
// index a table that gives symbol and length of every codeword of at most K
// bits at once; a longer codeword continues the canonical walk of
// HuffmanDecode at length K + 1. The result equals HuffmanDecode's for every
// look-ahead (the tables are derived from the canonical ones by
// scripts/gen_huffman_lookup.py, and a test compares both on every prefix).
#ifndef FIXAAC_NOISELESS_HUFFMAN_LOOKUP_H
#define FIXAAC_NOISELESS_HUFFMAN_LOOKUP_H

#include <cstdint>

#include "noiseless/huffman.h"

namespace fixaac {

struct HuffmanLookup {
    const int32_t* Entries;        // 2^Bits entries: (symbol << 8) | length, or 0
    int32_t Bits;                  // K: 8 (scale factors), 9 or 10
    uint32_t FirstCode;            // canonical walk state at length K: first code,
    uint32_t Count;                //   number of codewords of length K,
    const int16_t* Cursor;         //   their first symbol
    const CanonicalCodebook* Book;
};

extern const int32_t HuffmanLookupEntries[6912];
extern const HuffmanLookup ScaleFactorLookup;
extern const HuffmanLookup SpectrumLookup[11];  // codebook c at c - 1

// Value tables of the spectrum codebooks 1..10 (codebook c at c - 1), of
// width kValueTableBits: the entry of a K-bit prefix that holds a whole
// codeword and its sign bits gives the bits taken (1..15) in bits 3..0, 0 in
// bits 5..4 (the low six bits are the bits taken, a shift count as they
// stand), and the final signed values: quads as their row of QuadValueRows
// in bits 15..6, pairs as 5-bit fields at bits 15 and 10 (top bit of each);
// every other prefix has entry 0 and goes through HuffmanDecodeFast.
inline constexpr int kValueTableBits[10] = {11, 9, 11, 11, 10, 10, 11, 10, 10, 11};
extern const uint16_t SpectrumValueEntries[14848];
extern const uint16_t* const SpectrumValues[10];

// The signed values (-2..2) of a quad by its row: four digits, the row
// their base-5 number (digit + 2, first value first).
extern const int8_t QuadValueRows[625][4];

// Codebook 11 by its top kEscapeTableBits bits: bits taken (codeword and
// signs) in bits 3..0, 0 in bits 5..4 (the low six bits are the bits taken,
// a shift count as they stand), magnitudes z in 10..6 and y in 15..11 (16:
// an escape follows); 0 for a longer codeword. Every nonzero magnitude has
// a sign bit.
inline constexpr int kEscapeTableBits = 11;
extern const uint16_t EscapeValueEntries[1 << kEscapeTableBits];

// The same with y's escape folded into the codeword y = z = 16 (5 bits and
// two signs; at high rates four in ten codewords of the codebook), for the
// BMI loop: where the rest of the prefix holds the 0 that ends y's escape
// prefix (at most three ones before it, escapes below 256), the entry is
// kEscapeFoldedEntry | the bits taken by the codeword, its signs and y's
// whole escape (12, 14, 16 or 18); where it holds four ones, 0 (as a
// longer codeword). y's field of kEscapeFoldedEntry is 24, above every
// magnitude, so folded entries are the ones of at least kEscapeFoldedEntry;
// z's is 16, its escape follows.
inline constexpr uint32_t kEscapeFoldedEntry = (24u << 11) | (16u << 6);
extern const uint16_t EscapeFoldedEntries[1 << kEscapeTableBits];

// An escape by its first kEscapeWordBits bits where its prefix has at most
// three ones (prefix, 0 and word then take 5, 7, 9 or 11 bits): the bits
// taken in bits 5..0 and the value, 2^(4 + ones) + word (16..255), in 14..6;
// 0x8000 for a longer prefix.
inline constexpr int kEscapeWordBits = 11;
extern const uint16_t EscapeWordEntries[1 << kEscapeWordBits];

// Scale factors by the top kScaleFactorValueBits bits: the codeword length,
// 0 for a longer codeword (ScaleFactorLongEntries then), and the difference
// (0 there).
inline constexpr int kScaleFactorValueBits = 11;
extern const uint8_t ScaleFactorValueLengths[1 << kScaleFactorValueBits];
extern const int8_t ScaleFactorValueDifferences[1 << kScaleFactorValueBits];

// The scale factor codewords longer than kScaleFactorValueBits (12..19 bits)
// all start with a kScaleFactorValueBits-bit prefix of kScaleFactorLongBase
// or above; by their top 19 bits minus kScaleFactorLongFirst they index
// (difference << 8) | length, every entry a codeword.
inline constexpr int kScaleFactorLongBits = 19;
inline constexpr uint32_t kScaleFactorLongBase = 2042;
inline constexpr uint32_t kScaleFactorLongFirst = kScaleFactorLongBase
                                                  << (kScaleFactorLongBits - kScaleFactorValueBits);
extern const int16_t
    ScaleFactorLongEntries[(1u << kScaleFactorLongBits) - kScaleFactorLongFirst];

// The canonical walk from length K + 1 on, as HuffmanDecode does it.
inline int HuffmanDecodeLong(const HuffmanLookup* lk, uint32_t lookAhead, int32_t* symbol) {
    uint32_t firstCode = lk->FirstCode;
    uint32_t count = lk->Count;
    const int16_t* cursor = lk->Cursor;
    for (int length = lk->Bits + 1; length <= 20; ++length) {
        firstCode = (firstCode + count) << 1;
        cursor += count;
        count = lk->Book->CodeCount[length - 1];
        const uint32_t idx = (lookAhead >> (32 - length)) - firstCode;
        if (idx < count) {
            *symbol = cursor[idx];
            return length;
        }
    }
    *symbol = 0;
    return lk->Book->MaxCodeLength;
}

// Same contract as HuffmanDecode: the codeword at the top of lookAhead,
// symbol sign-extended from 16 bits into *symbol, length returned.
inline int HuffmanDecodeFast(const HuffmanLookup* lk, uint32_t lookAhead, int32_t* symbol) {
    const int32_t e = lk->Entries[lookAhead >> (32 - lk->Bits)];
    if (e != 0) {
        *symbol = e >> 8;
        return e & 0xFF;
    }
    return HuffmanDecodeLong(lk, lookAhead, symbol);
}

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_HUFFMAN_LOOKUP_H

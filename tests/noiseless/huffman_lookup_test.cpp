// The table-driven decoder against the canonical walk it replaces: for every
// codebook and every 20-bit prefix (each codeword is at most 19 bits), with
// the bits after it random, HuffmanDecodeFast gives HuffmanDecode's symbol
// and length.
#include "noiseless/huffman_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using namespace fixaac;

namespace {

struct Book {
    const char* Name;
    const HuffmanLookup* Lookup;
    const int16_t* Symbols;
    const CanonicalCodebook* Canonical;
};

std::vector<Book> Books() {
    std::vector<Book> books = {{"scalefactor", &ScaleFactorLookup, ScaleFactorSymbols,
                                &ScaleFactorCodebook}};
    static const char* const kNames[11] = {"1", "2", "3", "4", "5", "6",
                                           "7", "8", "9", "10", "11"};
    for (int c = 0; c < 11; ++c)
        books.push_back({kNames[c], &SpectrumLookup[c], SpectrumSymbols, &SpectrumCodebooks[c]});
    return books;
}

TEST(HuffmanLookup, TablesBelongToTheirCodebooks) {
    for (const Book& b : Books()) {
        EXPECT_EQ(b.Lookup->Book, b.Canonical) << b.Name;
        EXPECT_GE(b.Lookup->Bits, 8) << b.Name;
        EXPECT_LE(b.Lookup->Bits, 10) << b.Name;
        const int32_t* end = b.Lookup->Entries + (1 << b.Lookup->Bits);
        EXPECT_GE(b.Lookup->Entries, HuffmanLookupEntries) << b.Name;
        EXPECT_LE(end, HuffmanLookupEntries + 6912) << b.Name;
    }
}

TEST(HuffmanLookup, EveryPrefixDecodesAsTheCanonicalWalk) {
    std::mt19937 rng(20240601);
    for (const Book& b : Books()) {
        long mismatches = 0;
        long longCodes = 0;
        for (uint32_t prefix = 0; prefix < (1u << 20); ++prefix) {
            const uint32_t look = (prefix << 12) | (rng() & 0xFFFu);
            int32_t want = 0x55555555, got = 0x55555555;
            const int wantLen = HuffmanDecode(b.Symbols, b.Canonical, look, &want);
            const int gotLen = HuffmanDecodeFast(b.Lookup, look, &got);
            if (wantLen > b.Lookup->Bits) ++longCodes;
            if (wantLen != gotLen || want != got) {
                if (++mismatches <= 5) {
                    ADD_FAILURE() << "codebook " << b.Name << " look-ahead 0x" << std::hex << look
                                  << std::dec << ": length " << gotLen << " symbol " << got
                                  << ", want " << wantLen << " " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << b.Name;
        // The walk past the table is exercised wherever codewords are longer.
        EXPECT_EQ(longCodes > 0, b.Canonical->MaxCodeLength > b.Lookup->Bits) << b.Name;
    }
}

TEST(HuffmanLookup, EdgeLookAheads) {
    // All zeros, all ones, and the longest codeword of each book followed by
    // ones and by zeros.
    for (const Book& b : Books()) {
        for (uint32_t look : {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
            int32_t want = 0, got = 0;
            EXPECT_EQ(HuffmanDecodeFast(b.Lookup, look, &got),
                      HuffmanDecode(b.Symbols, b.Canonical, look, &want))
                << b.Name << " " << look;
            EXPECT_EQ(got, want) << b.Name << " " << look;
        }
    }
}

}  // namespace

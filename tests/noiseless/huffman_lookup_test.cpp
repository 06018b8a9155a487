// The table-driven decoder against the canonical walk it replaces: for every
// codebook and every 20-bit prefix (each codeword is at most 19 bits), with
// the bits after it random, HuffmanDecodeFast gives HuffmanDecode's symbol
// and length.
#include "noiseless/huffman_lookup.h"

#include <gtest/gtest.h>

#include <bit>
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

namespace {

// The value tables against the canonical walk and the sign bits read one by
// one: every K-bit prefix, with the bits after it random. An entry must give
// the bits taken and the signed values exactly; a zero entry is allowed only
// where the codeword and its sign bits do not fit in the prefix.
TEST(HuffmanLookup, ValueTablesResolveEveryFittingPrefix) {
    std::mt19937 rng(7);
    for (int c = 1; c <= 10; ++c) {
        const int k = kValueTableBits[c - 1];
        const bool quads = c <= 4;
        const bool signedBook = c == 1 || c == 2 || c == 5 || c == 6;
        long resolved = 0;
        for (uint32_t p = 0; p < (1u << k); ++p) {
            const uint32_t look = (p << (32 - k)) | (rng() >> k);
            int32_t sym = 0;
            const int len = HuffmanDecode(SpectrumSymbols, &SpectrumCodebooks[c - 1], look, &sym);
            const int fieldBits = quads ? 3 : 5;
            const int count = quads ? 4 : 2;
            const int signCount = quads ? (sym >> 12) & 7 : (sym >> 10) & 3;
            int want[4] = {};
            int used = len;
            for (int i = 0; i < count; ++i) {
                int v = (sym >> (fieldBits * (count - 1 - i))) & ((1 << fieldBits) - 1);
                if (signedBook && v >= (1 << (fieldBits - 1))) v -= 1 << fieldBits;
                if (!signedBook && v != 0) {
                    if ((look >> (31 - used)) & 1) v = -v;
                    ++used;
                }
                want[i] = v;
            }
            ASSERT_EQ(used, len + signCount) << "codebook " << c << " prefix " << p;
            const uint32_t e = SpectrumValues[c - 1][p];
            if (e == 0) {
                EXPECT_GT(used, k) << "codebook " << c << " prefix " << p;
                continue;
            }
            ++resolved;
            // The low six bits are a shift count as they stand.
            ASSERT_EQ(static_cast<int>(e & 63), used) << "codebook " << c << " prefix " << p;
            const int32_t x = static_cast<int32_t>(e << 16);
            for (int i = 0; i < count; ++i) {
                const int32_t got = quads ? QuadValueRows[e >> 6][i]
                                          : static_cast<int32_t>(static_cast<uint32_t>(x) << (fieldBits * i)) >>
                                                (32 - fieldBits);
                ASSERT_EQ(got, want[i]) << "codebook " << c << " prefix " << p << " value " << i;
            }
        }
        EXPECT_GT(resolved, 0) << "codebook " << c;
    }
    EXPECT_EQ(SpectrumValues[9] + (1 << kValueTableBits[9]),
              SpectrumValueEntries + sizeof SpectrumValueEntries / sizeof SpectrumValueEntries[0]);
}

// The codebook 11 table against the canonical walk: every prefix, random
// bits after it.
TEST(HuffmanLookup, EscapeTableMatchesTheCanonicalWalk) {
    std::mt19937 rng(11);
    long longCodes = 0;
    for (uint32_t p = 0; p < (1u << kEscapeTableBits); ++p) {
        const uint32_t look = (p << (32 - kEscapeTableBits)) | (rng() >> kEscapeTableBits);
        int32_t sym = 0;
        const int len = HuffmanDecode(SpectrumSymbols, &SpectrumCodebooks[10], look, &sym);
        const uint32_t e = EscapeValueEntries[p];
        if (len > kEscapeTableBits) {
            EXPECT_EQ(e, 0u) << "prefix " << p;
            ++longCodes;
            continue;
        }
        const int signs = (sym >> 12) & 3;
        // The low six bits are the bits taken: bits 5..4 are 0.
        ASSERT_EQ(static_cast<int>(e & 63), len + signs) << "prefix " << p;
        ASSERT_EQ(signs, (((sym >> 6) & 63) != 0) + ((sym & 63) != 0)) << "prefix " << p;
        ASSERT_EQ(static_cast<int>((e >> 6) & 31), sym & 63) << "prefix " << p;
        ASSERT_EQ(static_cast<int>(e >> 11), (sym >> 6) & 63) << "prefix " << p;
    }
    EXPECT_GT(longCodes, 0);
}

// The folded codebook 11 table against the canonical walk and y's escape
// prefix read bit by bit: every prefix, random bits after it. The codeword
// y = z = 16 with its signs (7 bits) is folded with the escape prefix of y
// where the 0 that ends it lies within the prefix; every other entry is
// EscapeValueEntries'.
TEST(HuffmanLookup, FoldedEscapeTableMatchesTheWalkAndThePrefixBits) {
    std::mt19937 rng(24);
    int folded = 0, unfoldable = 0;
    for (uint32_t p = 0; p < (1u << kEscapeTableBits); ++p) {
        const uint32_t look = (p << (32 - kEscapeTableBits)) | (rng() >> kEscapeTableBits);
        int32_t sym = 0;
        const int len = HuffmanDecode(SpectrumSymbols, &SpectrumCodebooks[10], look, &sym);
        const uint32_t e = EscapeFoldedEntries[p];
        if (len > kEscapeTableBits) {
            EXPECT_EQ(e, 0u) << "prefix " << p;
            continue;
        }
        if ((sym & 0xFFF) != ((16 << 6) | 16)) {
            ASSERT_EQ(e, EscapeValueEntries[p]) << "prefix " << p;
            ASSERT_LT(e, kEscapeFoldedEntry) << "prefix " << p;
            continue;
        }
        // y = z = 16: two sign bits, then y's escape prefix.
        int at = len + 2;
        ASSERT_EQ(at, 7);
        int ones = 0;
        while (at < kEscapeTableBits && ((p >> (kEscapeTableBits - 1 - at)) & 1) != 0) {
            ++ones;
            ++at;
        }
        if (at == kEscapeTableBits) {  // the closing 0 lies past the prefix
            EXPECT_EQ(e, 0u) << "prefix " << p;
            ++unfoldable;
            continue;
        }
        ++folded;
        // The codeword, its signs, the ones, the 0 and a word of 4 + ones bits.
        ASSERT_EQ(e, kEscapeFoldedEntry | static_cast<uint32_t>(len + 2 + ones + 1 + 4 + ones)) << "prefix " << p;
        ASSERT_GE(e, kEscapeFoldedEntry);
        ASSERT_EQ(e >> 11, 24u) << "y's field above every magnitude";
        ASSERT_EQ((e >> 6) & 31, 16u) << "z's escape follows";
    }
    // Each of the 2^(kEscapeTableBits - 7) prefixes after the 7 bits but
    // all-ones closes the prefix; the codeword is 5 bits long (four sign
    // combinations).
    EXPECT_EQ(folded, 4 * ((1 << (kEscapeTableBits - 7)) - 1));
    EXPECT_EQ(unfoldable, 4);
}

// The escape word table against a count of the prefix: every prefix of
// kEscapeWordBits bits, random bits after it.
TEST(HuffmanLookup, EscapeWordTableMatchesAPrefixCount) {
    std::mt19937 rng(16);
    int resolved = 0;
    for (uint32_t p = 0; p < (1u << kEscapeWordBits); ++p) {
        const uint32_t bits = (p << (32 - kEscapeWordBits)) | (rng() >> kEscapeWordBits);
        const int ones = std::countl_one(bits);
        const uint32_t e = EscapeWordEntries[p];
        if (2 * ones + 5 > kEscapeWordBits) {
            EXPECT_EQ(e, 0x8000u) << "prefix " << p;
            continue;
        }
        ++resolved;
        const int count = 4 + ones;
        const uint32_t word = (bits << (ones + 1)) >> (32 - count);
        ASSERT_EQ(static_cast<int>(e & 63), ones + 1 + count) << "prefix " << p;
        ASSERT_EQ(e >> 6, (1u << count) + word) << "prefix " << p;
    }
    // Prefixes of 0 to 3 ones: 1/2 + 1/4 + 1/8 + 1/16 of the prefixes.
    EXPECT_EQ(resolved, 15 << (kEscapeWordBits - 4));
}

// The scale factor length and difference tables against the canonical walk:
// every prefix.
TEST(HuffmanLookup, ScaleFactorValueTableMatchesTheCanonicalWalk) {
    std::mt19937 rng(13);
    long longCodes = 0;
    for (uint32_t p = 0; p < (1u << kScaleFactorValueBits); ++p) {
        const uint32_t look = (p << (32 - kScaleFactorValueBits)) | (rng() >> kScaleFactorValueBits);
        int32_t delta = 0;
        const int len = HuffmanDecode(ScaleFactorSymbols, &ScaleFactorCodebook, look, &delta);
        const int length = ScaleFactorValueLengths[p];
        const int difference = ScaleFactorValueDifferences[p];
        if (len > kScaleFactorValueBits) {
            EXPECT_EQ(length, 0) << "prefix " << p;
            EXPECT_EQ(difference, 0) << "prefix " << p;
            ++longCodes;
            continue;
        }
        ASSERT_EQ(length, len) << "prefix " << p;
        ASSERT_EQ(difference, delta) << "prefix " << p;
    }
    EXPECT_GT(longCodes, 0);
}

// The second scale factor table: every first-level prefix that misses lies at
// kScaleFactorLongBase or above, and every 19-bit pattern from there on
// decodes as the canonical walk does.
TEST(HuffmanLookup, ScaleFactorLongTableMatchesTheCanonicalWalk) {
    for (uint32_t p = 0; p < (1u << kScaleFactorValueBits); ++p) {
        ASSERT_EQ(ScaleFactorValueLengths[p] == 0, p >= kScaleFactorLongBase) << "prefix " << p;
    }
    std::mt19937 rng(14);
    for (uint32_t p = kScaleFactorLongFirst; p < (1u << kScaleFactorLongBits); ++p) {
        const uint32_t look = (p << (32 - kScaleFactorLongBits)) | (rng() >> kScaleFactorLongBits);
        int32_t delta = 0;
        const int len = HuffmanDecode(ScaleFactorSymbols, &ScaleFactorCodebook, look, &delta);
        const int32_t e = ScaleFactorLongEntries[p - kScaleFactorLongFirst];
        ASSERT_GT(len, kScaleFactorValueBits) << "pattern " << p;
        ASSERT_EQ(e & 0xFF, len) << "pattern " << p;
        ASSERT_EQ(e >> 8, delta) << "pattern " << p;
    }
}

}  // namespace

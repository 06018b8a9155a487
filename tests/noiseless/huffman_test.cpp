// The generated codebooks against the codebook data read at test time, and
// HuffmanDecode on every codeword and on the concrete look-aheads the
// decoder relies on.
#include "noiseless/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "noiseless/noiseless_test_util.h"

using namespace fixaac;
using noiselesstest::Codeword;
using noiselesstest::HuffmanData;

namespace {

// Checks generated Huffman tables in two ways: by structure, against literal counts and codewords
// read from a data file, and by behaviour, by running HuffmanDecode on look-ahead words built by
// hand. Codebook number 0 selects the scalefactor book throughout and 1 to 11 the spectrum books,
// so the small lookup helpers let one loop cover both kinds. Packed spectrum symbols are split
// into values and then turned back into a table index, which is what gets compared with the data.
// Scalefactor symbols are plain differences, equal to the index minus 60.
struct Unpacked {
    // Pairs fill the first two entries and leave the others 0; NumValues tells how many count.
    int Values[4];
    int NumValues;
    // Nonzero only for codebooks whose values are magnitudes, where sign bits follow the codeword.
    int SignCount;
};

int Field(int sym, int shift, int bits, bool isSigned) {
    const int v = (sym >> shift) & ((1 << bits) - 1);
    // Two's complement within the field: 3 bits holding 7 give 7 - 8 = -1 when signed, and stay 7
    // when unsigned.
    return isSigned && v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}

// Reads a packed spectrum symbol back by the documented bit layout.
Unpacked Unpack(int cb, int sym) {
    Unpacked u{};
    if (cb <= 4) {
        // Among the quads 1 and 2 are signed; among the pairs below, 5 and 6 are.
        const bool s = cb <= 2;
        u = {{Field(sym, 9, 3, s), Field(sym, 6, 3, s), Field(sym, 3, 3, s), Field(sym, 0, 3, s)},
             4, (sym >> 12) & 7};
    } else if (cb <= 10) {
        const bool s = cb <= 6;
        u = {{Field(sym, 5, 5, s), Field(sym, 0, 5, s), 0, 0}, 2, (sym >> 10) & 3};
    } else {
        u = {{Field(sym, 6, 6, false), Field(sym, 0, 6, false), 0, 0}, 2, (sym >> 12) & 3};
    }
    return u;
}

// The index of the standard's table that a set of values stands for.
int IndexOf(int cb, const Unpacked& u) {
    // Each case is a positional number with the first value most significant; signed books first
    // shift their values to start at 0. In codebook 2, (1, 1, 1, -1) gives 54 + 18 + 6 + 0 = 78.
    const int* v = u.Values;
    switch (cb) {
        case 1: case 2: return 27 * (v[0] + 1) + 9 * (v[1] + 1) + 3 * (v[2] + 1) + (v[3] + 1);
        case 3: case 4: return 27 * v[0] + 9 * v[1] + 3 * v[2] + v[3];
        case 5: case 6: return 9 * (v[0] + 4) + (v[1] + 4);
        case 7: case 8: return 8 * v[0] + v[1];
        case 9: case 10: return 13 * v[0] + v[1];
        default: return 17 * v[0] + v[1];
    }
}

const CanonicalCodebook* Book(int cb) {
    return cb == 0 ? &ScaleFactorCodebook : &SpectrumCodebooks[cb - 1];
}
// All spectrum codebooks share one array, so a caller that indexes it directly must add the book's
// SymbolOffset.
const int16_t* Symbols(int cb) { return cb == 0 ? ScaleFactorSymbols : SpectrumSymbols; }
std::string Name(int cb) { return cb == 0 ? "sf" : std::to_string(cb); }

std::vector<Codeword> CanonicalOrder(int cb) {
    // A copy, because HuffmanData returns a reference to a map shared by all the tests.
    std::vector<Codeword> v = HuffmanData().at(Name(cb));
    std::sort(v.begin(), v.end(), [](const Codeword& a, const Codeword& b) {
        // Codes are right-aligned, so comparing them as numbers is meaningful only between equal
        // lengths; length therefore decides first.
        return a.Length != b.Length ? a.Length < b.Length : a.Code < b.Code;
    });
    return v;
}

int32_t Decode(int cb, uint32_t look, int* len) {
    // Lies outside -60..60, so a scalefactor decode that never wrote its symbol cannot pass.
    int32_t sym = 0x7FFF'FFFF;
    *len = HuffmanDecode(Symbols(cb), Book(cb), look, &sym);
    return sym;
}

}  // namespace

TEST(HuffmanTables, ParametersMatchTheCodebookData) {
    // Independent record of each codebook: symbols, longest code, offset and
    // the counts per length 1..MaxCodeLength.
    struct Want { int Symbols, Max, Offset; std::vector<int> Counts; };
    // The row number is the codebook number. Each spectrum offset is the previous offset plus the
    // previous symbol count, for example 486 + 64 = 550 for codebook 8; the scalefactor book
    // starts at 0 in its own array.
    const Want want[12] = {
        {121, 19, 0, {1, 0, 1, 3, 2, 4, 3, 5, 4, 6, 6, 6, 5, 8, 4, 7, 3, 7, 46}},
        {81, 11, 0, {1, 0, 0, 0, 8, 0, 24, 0, 24, 8, 16}},
        {81, 9, 81, {0, 0, 1, 1, 7, 24, 15, 19, 14}},
        {81, 16, 162, {1, 0, 0, 4, 2, 6, 3, 5, 15, 15, 8, 9, 3, 3, 5, 2}},
        {81, 12, 243, {0, 0, 0, 10, 6, 0, 9, 21, 8, 14, 11, 2}},
        {81, 13, 324, {1, 0, 0, 4, 4, 0, 4, 12, 12, 12, 18, 10, 4}},
        {81, 11, 405, {0, 0, 0, 9, 0, 16, 13, 8, 23, 8, 4}},
        {64, 12, 486, {1, 0, 2, 1, 0, 4, 5, 10, 14, 15, 8, 4}},
        {64, 10, 550, {0, 0, 1, 5, 7, 10, 14, 15, 8, 4}},
        {169, 15, 614, {1, 0, 2, 1, 0, 4, 3, 8, 11, 20, 31, 38, 32, 14, 4}},
        {169, 12, 783, {0, 0, 0, 3, 8, 14, 17, 25, 31, 41, 22, 8}},
        {289, 12, 952, {0, 0, 0, 2, 6, 7, 16, 59, 55, 95, 43, 6}},
    };
    for (int cb = 0; cb <= 11; ++cb) {
        SCOPED_TRACE("codebook " + Name(cb));
        const CanonicalCodebook* book = Book(cb);
        const std::vector<Codeword>& data = HuffmanData().at(Name(cb));
        ASSERT_EQ(static_cast<int>(data.size()), want[cb].Symbols);
        EXPECT_EQ(book->MaxCodeLength, want[cb].Max);
        EXPECT_EQ(book->SymbolOffset, want[cb].Offset);
        int fromData[20] = {};
        for (const Codeword& c : data) ++fromData[c.Length - 1];
        // Runs past the longest code on purpose: the unused lengths up to 20 must hold a count of
        // 0.
        for (int len = 1; len <= 20; ++len) {
            const int expect = len <= want[cb].Max ? want[cb].Counts[len - 1] : 0;
            EXPECT_EQ(book->CodeCount[len - 1], expect) << "length " << len;
            EXPECT_EQ(fromData[len - 1], expect) << "length " << len << " in the data";
        }
    }
    // The eleven spectrum codebooks fill SpectrumSymbols without gaps.
    EXPECT_EQ(SpectrumCodebooks[10].SymbolOffset + 289, 1241);
}

TEST(HuffmanTables, SymbolsAreInCanonicalCodewordOrder) {
    for (int cb = 0; cb <= 11; ++cb) {
        SCOPED_TRACE("codebook " + Name(cb));
        const std::vector<Codeword> order = CanonicalOrder(cb);
        const int16_t* sym = Symbols(cb) + Book(cb)->SymbolOffset;
        for (size_t i = 0; i < order.size(); ++i) {
            if (cb == 0) {
                ASSERT_EQ(sym[i], order[i].Index - 60) << "position " << i;
                continue;
            }
            // Checked before unpacking, since a negative symbol would be sign-extended into the
            // upper bits.
            ASSERT_GE(sym[i], 0) << "spectrum symbols are never negative";
            const Unpacked u = Unpack(cb, sym[i]);
            ASSERT_EQ(IndexOf(cb, u), order[i].Index) << "position " << i;
            int nonzero = 0;
            for (int k = 0; k < u.NumValues; ++k) nonzero += u.Values[k] != 0;
            // Codebooks 1, 2, 5 and 6 carry the sign inside the value, so their count field must
            // be 0.
            const bool hasSigns = cb == 3 || cb == 4 || cb >= 7;
            EXPECT_EQ(u.SignCount, hasSigns ? nonzero : 0) << "position " << i;
            // Nothing above the count field.
            EXPECT_EQ(sym[i] >> (cb <= 4 ? 15 : cb <= 10 ? 12 : 14), 0) << "position " << i;
        }
    }
}

TEST(HuffmanTables, PackedExamples) {
    struct Case { int Cb; int Index; int16_t Want; };
    const Case cases[] = {
        {2, 27 * 2 + 9 * 2 + 3 * 2 + 0, 0x024F},  // (1, 1, 1, -1)
        {4, 27 + 9 + 3 + 1, 0x4249},              // (1, 1, 1, 1)
        {8, 8 + 1, 0x0821},                       // (1, 1)
        {11, 17 * 15 + 15, 0x23CF},               // (15, 15)
    };
    for (const Case& c : cases) {
        const std::vector<Codeword> order = CanonicalOrder(c.Cb);
        const auto it = std::find_if(order.begin(), order.end(),
                                     [&](const Codeword& w) { return w.Index == c.Index; });
        ASSERT_NE(it, order.end());
        const int16_t* sym = SpectrumSymbols + SpectrumCodebooks[c.Cb - 1].SymbolOffset;
        // A codeword's rank in canonical order is also its symbol's position in the codebook's
        // slice. For 0x0821 the fields are 2 at bit 10, 1 at bit 5 and 1 at bit 0: two signs and
        // the pair (1, 1).
        EXPECT_EQ(sym[it - order.begin()], c.Want) << "codebook " << c.Cb;
    }
}

TEST(HuffmanDecode, EveryCodewordDecodesWhateverFollows) {
    const uint32_t tails[] = {0u, 0xFFFFFFFFu, 0xA5A5A5A5u, 0x5A5A5A5Au};
    for (int cb = 0; cb <= 11; ++cb) {
        SCOPED_TRACE("codebook " + Name(cb));
        for (const Codeword& c : HuffmanData().at(Name(cb))) {
            for (uint32_t tail : tails) {
                // The codeword sits at the top of the word and the tail fills the rest. Code 100
                // with an all-ones tail gives 0x80000000 | 0x1FFFFFFF = 0x9FFFFFFF. Lengths run
                // from 1 to 19, so neither shift reaches 32.
                const uint32_t look = (c.Code << (32 - c.Length)) | (tail >> c.Length);
                int len;
                const int32_t sym = Decode(cb, look, &len);
                ASSERT_EQ(len, c.Length) << "index " << c.Index;
                if (cb == 0) {
                    ASSERT_EQ(sym, c.Index - 60);
                } else {
                    ASSERT_EQ(IndexOf(cb, Unpack(cb, sym)), c.Index);
                }
            }
        }
    }
}

TEST(HuffmanDecode, AllZeroAndAllOnesLookAheads) {
    struct Case { int Cb; uint32_t Look; int Len; std::vector<int> Values; };
    // All zeros must select a codeword of the book's shortest length, and all ones one of its
    // longest, such as 3 bits and 12 bits for codebooks 8 and 11.
    const Case cases[] = {
        {0, 0, 1, {0}},
        {1, 0, 1, {0, 0, 0, 0}},
        {2, 0, 3, {0, 0, 0, 0}},
        {4, 0, 4, {1, 1, 1, 1}},
        {8, 0, 3, {1, 1}},
        {11, 0, 4, {0, 0}},
        {1, 0xFFFFFFFFu, 11, {1, 1, 1, -1}},
        {3, 0xFFFFFFFFu, 16, {2, 0, 2, 2}},
        {11, 0xFFFFFFFFu, 12, {15, 15}},
        {0, 0xFFFFFFFFu, 19, {-47}},
        // Concrete codewords: 11111111000 of codebook 1 (index 0) and the
        // 18-bit scalefactor codeword 111111111111101000 (index 0).
        {1, 0xFF000000u, 11, {-1, -1, -1, -1}},
        {0, 0x3FFE8u << 14, 18, {-60}},
    };
    for (const Case& c : cases) {
        int len;
        const int32_t sym = Decode(c.Cb, c.Look, &len);
        EXPECT_EQ(len, c.Len) << "codebook " << c.Cb << " look " << std::hex << c.Look;
        std::vector<int> got;
        if (c.Cb == 0) {
            got = {sym};
        } else {
            const Unpacked u = Unpack(c.Cb, sym);
            // Copies only the values in use, so a pair compares equal to a two-element list.
            got.assign(u.Values, u.Values + u.NumValues);
        }
        EXPECT_EQ(got, c.Values) << "codebook " << c.Cb << " look " << std::hex << c.Look;
    }
}

TEST(HuffmanDecode, ShortScaleFactorCodewords) {
    struct Case { const char* Bits; int Delta; int Len; };
    // Literal codewords, so this test does not depend on the data file.
    const Case cases[] = {{"0", 0, 1}, {"100", -1, 3}, {"1010", 1, 4}, {"1011", -2, 4}, {"1100", 2, 4}};
    for (const Case& c : cases) {
        uint32_t prefix = 0;
        int n = 0;
        // Builds the right-aligned code and its length together: "1010" ends as prefix 10 and n 4,
        // and the look-ahead with a zero tail is 0xA0000000. The string must not be empty, or the
        // shift below would be by 32.
        for (const char* p = c.Bits; *p; ++p, ++n) prefix = prefix << 1 | static_cast<uint32_t>(*p - '0');
        for (uint32_t tail : {0u, 0xFFFFFFFFu}) {
            int len;
            const uint32_t look = (prefix << (32 - n)) | (tail >> n);
            EXPECT_EQ(Decode(0, look, &len), c.Delta) << c.Bits;
            EXPECT_EQ(len, c.Len) << c.Bits;
        }
    }
}

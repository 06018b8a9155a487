// Canonical Huffman decoding of the scalefactor codebook and the eleven
// spectrum codebooks of ISO/IEC 13818-7 Annex A.
//
// A codebook is stored as its count of codewords per length plus its symbols
// in codeword order; the codewords themselves are implied, since within one
// length each is the previous one plus 1, shifted left by the growth in
// length when the length grows. Every codebook is a complete prefix code, so
// any 32-bit look-ahead decodes within MaxCodeLength bits.
#ifndef FIXAAC_NOISELESS_HUFFMAN_H
#define FIXAAC_NOISELESS_HUFFMAN_H

#include <cstdint>

namespace fixaac {

struct CanonicalCodebook {
    int32_t MaxCodeLength;   // longest codeword; callers size their look-ahead from it
    uint8_t CodeCount[20];   // [len - 1]: codewords of length len, 1..20; 0 past MaxCodeLength
    int32_t SymbolOffset;    // index of the first symbol within its symbol table
};

// Tables made by scripts/gen_huffman_tables.py (huffman_tables.cpp).
extern const CanonicalCodebook ScaleFactorCodebook;
extern const int16_t ScaleFactorSymbols[121];          // differences -60..60, canonical order
extern const CanonicalCodebook SpectrumCodebooks[11];  // codebook c at c - 1
// Packed symbols of codebooks 1..11, one after another, canonical order:
//   1..4:  bits 14..12 sign-bit count, 3-bit w 11..9, x 8..6, y 5..3, z 2..0
//   5..10: bits 11..10 sign-bit count, 5-bit y 9..5, z 4..0
//   11:    bits 13..12 sign-bit count, 6-bit y 11..6, z 5..0 (16 = escape)
// Value fields are two's complement in the signed codebooks 1, 2, 5 and 6,
// whose sign-bit count is 0.
extern const int16_t SpectrumSymbols[1241];

// Decodes the codeword at the top of lookAhead (its first bit in bit 31;
// bits past the codeword are ignored). Writes the symbol, sign-extended from
// 16 bits, to *symbol and returns the codeword length, 1..MaxCodeLength.
// Reads no bits and touches nothing else.
int HuffmanDecode(const int16_t* symbols, const CanonicalCodebook* codebook, uint32_t lookAhead,
                  int32_t* symbol);

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_HUFFMAN_H

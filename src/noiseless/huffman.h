// Canonical Huffman decoding of the scalefactor codebook and the eleven
// spectrum codebooks.
#ifndef FIXAAC_NOISELESS_HUFFMAN_H
#define FIXAAC_NOISELESS_HUFFMAN_H

#include <cstdint>

namespace fixaac {

struct CanonicalCodebook {
    int32_t MaxCodeLength;   // longest codeword; callers size their look-ahead from it
    uint8_t CodeCount[20];   // codewords of length 1..20; 0 past MaxCodeLength
    int32_t SymbolOffset;    // index of the first symbol within its symbol table
};

extern const CanonicalCodebook ScaleFactorCodebook;
extern const int16_t ScaleFactorSymbols[121];       // differences -60..60, canonical order
extern const CanonicalCodebook SpectrumCodebooks[11];  // codebook c at c - 1
extern const int16_t SpectrumSymbols[1241];         // packed symbols, codebooks 1..11

// Decodes the codeword at the top of lookAhead (MSB first; bits past the
// codeword are ignored). Writes the symbol, sign-extended from 16 bits, and
// returns the codeword length.
int HuffmanDecode(const int16_t* symbols, const CanonicalCodebook* codebook, uint32_t lookAhead,
                  int32_t* symbol);

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_HUFFMAN_H

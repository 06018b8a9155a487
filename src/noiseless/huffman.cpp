// Canonical Huffman decoding: one shift, subtract and compare per length,
// no tree and no bit-by-bit reading.
#include "noiseless/huffman.h"

namespace fixaac {

int HuffmanDecode(const int16_t* symbols, const CanonicalCodebook* codebook, uint32_t lookAhead,
                  int32_t* symbol) {
    const int16_t* cursor = symbols + codebook->SymbolOffset;
    uint32_t firstCode = 0;  // canonical code of the first codeword of the current length
    uint32_t count = 0;      // codewords of the current length
    // The lengths never exceed 20 (CodeCount has 20 entries, the longest
    // codeword has 19 bits), so the shift below stays within 12..31.
    for (int length = 1; length <= 20; ++length) {
        firstCode = (firstCode + count) << 1;
        cursor += count;
        count = codebook->CodeCount[length - 1];
        // A prefix below the first code of this length wraps to a large value.
        const uint32_t idx = (lookAhead >> (32 - length)) - firstCode;
        if (idx < count) {
            *symbol = cursor[idx];
            return length;
        }
    }
    // Not reached: every codebook is complete (checked by the table generator
    // and the tests), so one of the lengths above matches.
    *symbol = 0;
    return codebook->MaxCodeLength;
}

}  // namespace fixaac

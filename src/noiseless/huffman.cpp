// STUB: replaced by the Huffman engine.
#include "noiseless/huffman.h"
namespace fixaac {
const CanonicalCodebook ScaleFactorCodebook = {};
const int16_t ScaleFactorSymbols[121] = {};
const CanonicalCodebook SpectrumCodebooks[11] = {};
const int16_t SpectrumSymbols[1241] = {};
int HuffmanDecode(const int16_t*, const CanonicalCodebook*, uint32_t, int32_t* symbol) { *symbol = 0; return 1; }
}  // namespace fixaac

// spectral_data: Huffman-coded quantized values into SpecCoef as integers.
#ifndef FIXAAC_NOISELESS_SPECTRAL_DATA_H
#define FIXAAC_NOISELESS_SPECTRAL_DATA_H

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "parse/state.h"

namespace fixaac {

int DecodeLongSpectrum(CoreState* core, BitReader* reader, int ch);
int DecodeShortSpectrum(CoreState* core, BitReader* reader, int ch);

void ZeroFill(int n, int32_t* out);
int DecodeQuads(BitReader* reader, int codebook, int n, int32_t* out, const int32_t* outEnd);
void DecodePairs(BitReader* reader, int codebook, int n, int32_t* out);
void DecodeEscapePairs(BitReader* reader, int codebook, int n, int32_t* out);

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_SPECTRAL_DATA_H

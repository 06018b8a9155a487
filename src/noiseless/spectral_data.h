// spectral_data: the Huffman-coded quantized values of one channel into
// SpecCoef[ch] as plain integers (no scaling yet), band by band along the
// channel's section codebooks; uncoded bands and everything above the last
// coded band are cleared, and long windows get their pulse amplitudes.
//
// Long windows: entry i is spectral line i. Eight short windows: window w
// (counted across the groups) occupies entries 128 w .. 128 w + 127, written
// straight from the grouped bitstream order.
#ifndef FIXAAC_NOISELESS_SPECTRAL_DATA_H
#define FIXAAC_NOISELESS_SPECTRAL_DATA_H

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "simd/simd_level.h"
#include "state/decoder_state.h"
#include "state/dequant_segment.h"

namespace fixaac {

// The decoders of this stage are built twice, for any processor and with
// BMI1, BMI2 and LZCNT; those with a CoreState run the build of its
// SimdLevel (the second one at SIMD_AVX2 and above), those on a bare reader
// the build of simdLevel. Both give the same values and reader state.

// Long-window spectrum of channel ch. 0; AAC_ERR_BAND_LIMIT when max_sfb
// reaches past the last entry of SwbOffsetLong (or SampleRateIndex is outside
// 0..11), before anything is read or written; AAC_ERR_ELEMENT, also before
// anything is read or written, when pulse_data puts its start band past the
// table or a pulse past line 1023.
int DecodeLongSpectrum(CoreState* core, BitReader* reader, int ch);

// Short-window spectrum of channel ch. 0, or -1 when a band would not fit in
// the 1024 values or the grouping record is inconsistent.
int DecodeShortSpectrum(CoreState* core, BitReader* reader, int ch);

// Inverse quantization applied as the values are decoded, handed in by the
// frame driver, which calls both stages (this room does not include the
// spectral one): the rows of spectral/inverse_quant.h's QuantizedValueRows
// and the band routine of the handle's vector level (InverseQuantizeBand or
// its AVX2 or AVX-512 twin, which give the same bits), for the codebook 11
// bands.
struct FusedDequant {
    const uint64_t (*Rows)[32];                        // [sf][q + 16], sf 0..255, |q| <= 15
    uint32_t (*Band)(int32_t* coefficients, int count, int16_t sf);
    // Where the level has one (else null): the bands of a codebook 11 run,
    // n lines at coefficients from the band of *segment on, one segment
    // after the other, as Band converts them one by one; the OR of all.
    uint32_t (*Bands)(int32_t* coefficients, int n, const DequantSegment* segment);
};

// The short-window spectrum of channel ch as DecodeShortSpectrum decodes it
// (the same bits read, the same result), and where the channel allows, its
// coefficients at once: then *converted is true and SpecCoef[ch],
// NoisePresent[ch], IntensityPresent[ch] and Headroom[ch] hold what
// InverseQuantizeChannel would give (the caller still ORs NoisePresent into
// PnsActive). A spectrum band whose scale factor lies outside 0..255, a
// max_sfb past the rate's own bands or a grouping that the decoding refuses
// leaves the quantized values, *converted false, for InverseQuantizeChannel.
// Long windows are not converted here: their wide bands cost fewer
// instructions in the vector band routine than one table load per value.
int DecodeShortSpectrumConverted(CoreState* core, BitReader* reader, int ch, const FusedDequant& iq,
                                 bool* converted);

// Clears n values, four at a time (every band width is a multiple of 4).
void ZeroFill(int n, int32_t* out);

// n values of codebook 1..4 from out on. -1, reading nothing, when out + n
// lies past outEnd or codebook is not 1..4.
int DecodeQuads(BitReader* reader, int codebook, int n, int32_t* out, const int32_t* outEnd,
                int32_t simdLevel = SIMD_PORTABLE);

// n values of codebook 5..10 from out on (nothing for another codebook).
void DecodePairs(BitReader* reader, int codebook, int n, int32_t* out, int32_t simdLevel = SIMD_PORTABLE);

// n values of codebook 11 from out on, escapes included (nothing for another
// codebook). Escape magnitudes are 2^count + escape word, capped at 2^30.
void DecodeEscapePairs(BitReader* reader, int codebook, int n, int32_t* out,
                       int32_t simdLevel = SIMD_PORTABLE);

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_SPECTRAL_DATA_H

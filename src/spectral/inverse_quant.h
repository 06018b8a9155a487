// Inverse quantization: quantized integers to coefficients with 5 fraction
// bits (the standard's x_rescal * 32), and the channel's guard-bit count.
#ifndef FIXAAC_SPECTRAL_INVERSE_QUANT_H
#define FIXAAC_SPECTRAL_INVERSE_QUANT_H

#include <cstdint>

#include "state/decoder_state.h"

namespace fixaac {

// Converts the bands of element channel ch (0 or 1) coded with codebooks
// 0..11 in place; flags noise (13) and intensity (14, 15) bands in
// NoisePresent / IntensityPresent, ORs NoisePresent[ch] into the handle's
// PnsActive and sets Headroom[ch] (0..31). Returns 0, AAC_ERR_NULL without
// handle or CoreState, AAC_ERR_ELEMENT when a spectral band would reach past
// word 1023 of the row or the side information would take the walk outside
// the band tables (SampleRateIndex, max_sfb or grouping out of range).
int InverseQuantizeChannel(AacDecHandle* handle, int ch);

// InverseQuantizeChannel, which for channel 1 of a channel_pair_element
// with a common long window within the rate's own bands and
// ms_mask_present 1 or 2 also applies the pair's M/S to the lines just
// converted, as ApplyJointStereo would, lowering Headroom[0] and
// Headroom[1]; *midSideDone tells whether it did, and is then to be handed
// to ApplyJointStereoAfter. Channel 0 must have been converted before.
int InverseQuantizeChannel(AacDecHandle* handle, int ch, bool* midSideDone);

// Converts count words in place: trunc(sign(q) * |q|^(4/3) * 2^((sf - 100)/4)
// * 2^5), magnitude saturated at 2^31 - 1 (also for |q| > 16383, which only
// a damaged escape can bring). sf: the band's scale factor, offset 100 not
// removed. Returns the OR of the magnitudes written; count <= 0 does nothing
// and returns 0.
uint32_t InverseQuantizeBand(int32_t* coefficients, int count, int16_t sf);

// The bands 0..bands-1 of one window through InverseQuantizeBand: band sfb
// (codebook codebooks[sfb], scale factor scaleFactors[sfb]) takes the words
// offsets[sfb] .. offsets[sfb + 1] - 1 of window. The offsets must increase
// and stay within the window's row. Bands of codebooks 12..15 are left as
// they are; *codebooksSeen gets the OR of 1 << codebook over them. Returns
// the OR of the magnitudes written.
uint32_t InverseQuantizeWindow(int32_t* window, const int16_t* offsets, int bands,
                               const uint8_t* codebooks, const int16_t* scaleFactors,
                               uint32_t* codebooksSeen);

// InverseQuantizeWindow of the right channel's window of a pair, followed
// by MidSideLines (joint_stereo_avx2.h) over each band sfb with bit sfb of
// midSideBands set whose codebook is not 13..15 (noise and intensity bands
// take no M/S), with the left channel's converted window at left; the M/S
// magnitudes go into *leftOr and *rightOr. The reference of its AVX2 twin,
// which sums each band as it converts it.
uint32_t InverseQuantizeWindowMidSide(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                      const uint8_t* codebooks, const int16_t* scaleFactors,
                                      uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                      uint32_t* codebooksSeen);

extern const int32_t QuarterStepGain[4];      // [k]: rnd(2^(k/4) * 2^30), Q30
extern const int32_t FourThirdsSmall[4][16];  // [k][x]: x^(4/3) * 2^(k/4); x = 0..3 Q28, 4..15 Q25
extern const int32_t FourThirdsMid[48];       // [x - 16]: x^(4/3), x = 16..63, Q23
extern const int32_t FourThirdsPolyA[5];      // c0..c4: x^(4/3), x in [0.5, 1/sqrt 2) Q31 -> Q29
extern const int32_t FourThirdsPolyB[5];      // c0..c4: x^(4/3), x in [1/sqrt 2, 1) Q31 -> Q29
extern const int32_t FourThirdsOctaveGain[8];  // [n]: 2^(t - ceil t), t = 4(14 - n)/3, Q31
extern const int32_t FourThirdsOctaveShift[8]; // [n]: ceil(t) - 5

// [sf][q + 16] for sf 0..255 and |q| <= 15: InverseQuantizeBand's coefficient
// of q in the low word (two's complement) and its magnitude in the high
// word, so that one load gives the value to store and the OR of the
// magnitudes takes the high words of the OR of the entries. The value the
// frame driver hands to the spectral decoding to convert while it decodes
// (noiseless/spectral_data.h, FusedDequant).
extern const uint64_t QuantizedValueRows[256][32];

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_INVERSE_QUANT_H

// individual_channel_stream side information (global_gain, section_data,
// scale_factor_data, pulse_data, tns_data, gain_control_data; ics_info is in
// parse/ics_info.h). The per-channel driver is noiseless/channel_stream.h.
//
// Every parser reads through the BitReader in bitstream order. Reading past
// the available bits yields zeros; DecodeChannelStream catches the overrun by
// comparing the bits used with the bits the caller had.
#ifndef FIXAAC_NOISELESS_SIDE_INFO_H
#define FIXAAC_NOISELESS_SIDE_INFO_H

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "simd/simd_level.h"
#include "state/decoder_state.h"

namespace fixaac {

// Built twice, for any processor and with BMI1, BMI2 and LZCNT:
// DecodeSideInfo runs the build of CoreState::SimdLevel (the second at
// SIMD_AVX2 and above), the section and scale factor parsers that of
// simdLevel; both read the same.

// global_gain through gain_control_data of channel ch into its CoreState
// slots. bitBudget: the caller's BitsLeft at the start of the channel. 0 or -1.
int DecodeSideInfo(CoreState* core, BitReader* reader, int ch, int32_t bitBudget);

// section_data: one sect_cb per coded band into codebooks[0..119], group
// after group. -1 when the length fields exceed bitBudget or a section would
// run past the 120 entries.
int ParseSectionData(BitReader* reader, int windowSequence, int numWindowGroups, int maxSfb,
                     uint8_t* codebooks, int32_t bitBudget, int32_t simdLevel = SIMD_PORTABLE);

// scale_factor_data: numWindowGroups * maxSfb (at most 120) entries, read
// by codebook: scale factors (global_gain plus running sum), noise energies
// (global_gain - 346, then the first 9-bit value, then a running sum),
// intensity positions (running sum from 0), 0 for codebooks 0 and 12.
void ParseScaleFactorData(BitReader* reader, int numWindowGroups, int maxSfb, int globalGain,
                          const uint8_t* codebooks, int16_t* scaleFactors, int32_t simdLevel = SIMD_PORTABLE);

// One scalefactor codeword: a difference in -60..60.
int DecodeScaleFactorDelta(BitReader* reader);

// pulse_data after pulse_data_present.
void ParsePulseData(BitReader* reader, PulseData* pulse);

// tns_data after tns_data_present. -1 when the filters carry more
// coefficient codes than the 60 entries of coef; otherwise 0.
int ParseTnsData(BitReader* reader, int windowSequence, TnsData* tns);

// gain_control_data after gain_control_data_present. -1 for max_band 3, an
// EIGHT_SHORT_SEQUENCE channel or adjust_num 7; the fields read so far stay.
int ParseGainControlData(BitReader* reader, int windowSequence, GainControlData* gain);

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_SIDE_INFO_H

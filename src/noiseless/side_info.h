// individual_channel_stream side information and the per-channel driver.
#ifndef FIXAAC_NOISELESS_SIDE_INFO_H
#define FIXAAC_NOISELESS_SIDE_INFO_H

#include <cstdint>

#include "bitstream/bit_reader.h"
#include "parse/state.h"

namespace fixaac {

// Decodes channel ch's side information and quantized spectrum at pos and
// moves pos past the channel. 0, AAC_ERR_NULL, AAC_ERR_ELEMENT or
// AAC_ERR_BAND_LIMIT.
int DecodeChannelStream(AacDecHandle* handle, StreamPosition* pos, int ch);

int DecodeSideInfo(CoreState* core, BitReader* reader, int ch, int32_t bitBudget);
int ParseIcsInfo(BitReader* reader, IcsInfo* ics, int sampleRateIndex);
int ParseSectionData(BitReader* reader, int windowSequence, int numWindowGroups, int maxSfb,
                     uint8_t* codebooks, int32_t bitBudget);
void ParseScaleFactorData(BitReader* reader, int numWindowGroups, int maxSfb, int globalGain,
                          const uint8_t* codebooks, int16_t* scaleFactors);
int DecodeScaleFactorDelta(BitReader* reader);
void ParsePulseData(BitReader* reader, PulseData* pulse);
int ParseTnsData(BitReader* reader, int windowSequence, TnsData* tns);
int ParseGainControlData(BitReader* reader, int windowSequence, GainControlData* gain);

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_SIDE_INFO_H

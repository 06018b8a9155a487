// ics_info syntax, shared by the channel pair element (common window) and
// the channel stream (noiseless/side_info.cpp).
#ifndef FIXAAC_PARSE_ICS_INFO_H
#define FIXAAC_PARSE_ICS_INFO_H

#include "bitstream/bit_reader.h"
#include "state/decoder_state.h"

namespace fixaac {

// ics_info. Prints the max_sfb = 63 diagnostic for long windows (once per
// handle: diagnostics is the handle's CoreState::DiagnosticsWritten; null
// prints every time) and returns -1; also -1 for a sampleRateIndex outside
// 0..11. Otherwise 0.
int ParseIcsInfo(BitReader* reader, IcsInfo* ics, int sampleRateIndex,
                 int32_t* diagnostics = nullptr);

}  // namespace fixaac

#endif  // FIXAAC_PARSE_ICS_INFO_H

// The channel driver: one individual_channel_stream, side information and
// spectrum, into the channel's CoreState slots.
#ifndef FIXAAC_NOISELESS_CHANNEL_STREAM_H
#define FIXAAC_NOISELESS_CHANNEL_STREAM_H

#include "bitstream/bit_reader.h"
#include "noiseless/spectral_data.h"
#include "state/decoder_state.h"

namespace fixaac {

// Decodes element channel ch (0 or 1) at pos: side information, then the
// quantized spectrum into SpecCoef[ch]. On success moves pos past the channel
// and ORs tns_data_present into TnsActive. Returns 0; AAC_ERR_NULL without a
// handle, CoreState or pos; AAC_ERR_ELEMENT when the side information or the
// short-window spectrum is refused, ch is not 0 or 1, or the channel used more
// bits than pos->BitsLeft (pos is then already advanced); otherwise the code of
// the long-window spectrum (AAC_ERR_BAND_LIMIT, or AAC_ERR_ELEMENT for pulses
// that fall outside the spectrum). pos is unchanged on every failure but the
// bit-count one.
int DecodeChannelStream(AacDecHandle* handle, StreamPosition* pos, int ch);

// The same, with inverse quantization applied as the spectrum is decoded
// where the channel allows it (eight short windows, DecodeShortSpectrumConverted): *converted tells
// whether SpecCoef[ch] holds coefficients, with NoisePresent, IntensityPresent,
// Headroom and the handle's PnsActive as InverseQuantizeChannel sets them,
// or quantized values still to be converted. The frame driver's path; the
// results and the bits read are those of DecodeChannelStream. *converted is
// false on every failure.
int DecodeChannelStreamConverted(AacDecHandle* handle, StreamPosition* pos, int ch,
                                 const FusedDequant* iq, bool* converted);

}  // namespace fixaac

#endif  // FIXAAC_NOISELESS_CHANNEL_STREAM_H

// The per-frame driver: format detection, sync search, header, completeness
// test, element walk and the channel pipeline.
#ifndef FIXAAC_DECODER_FRAME_DRIVER_H
#define FIXAAC_DECODER_FRAME_DRIVER_H

#include <cstdint>

#include "noiseless/spectral_data.h"
#include "state/decoder_state.h"

namespace fixaac {

// Decodes the next raw_data_block from *cursor (bytesLeft bytes staged from
// there) and writes Channels x 1024 interleaved samples from pcm on. On
// success advances *cursor and lowers *bytesLeft by the bytes consumed; on
// failure leaves both unchanged and returns a core code.
int DecodeFrame(AacDecHandle* handle, const uint8_t** cursor, int32_t* bytesLeft, int16_t* pcm);

// Smallest i < length - 1 with bytes[i] == 0xFF and (bytes[i + 1] & 0xF0) ==
// 0xF0, or -1.
int32_t FindSync(const uint8_t* bytes, int32_t length);

// A header with layer 0 directly followed, 7 bytes on, by another (a frame
// that holds nothing but its header). Reads p[0..8].
bool IsBareHeader(const uint8_t* p);

// What the driver hands the spectral decoding so that it inverse-quantizes
// eight-short channels as it decodes them (DecodeChannelStreamConverted):
// the value rows and the band routine of the vector level.
const FusedDequant& FusedDequantFor(int simdLevel);

// Largest raw data block: 6144 bits per channel.
constexpr int32_t kMaxBlockBytesPerChannel = 768;

}  // namespace fixaac

#endif  // FIXAAC_DECODER_FRAME_DRIVER_H

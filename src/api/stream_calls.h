// The stream-parameter snapshot the decode calls take after every decoded
// frame.
#ifndef FIXAAC_API_STREAM_CALLS_H
#define FIXAAC_API_STREAM_CALLS_H

#include <cstdint>

#include "state/decoder_state.h"

namespace fixaac {

struct FrameInfo {
    int32_t BitRate;          // always 0
    int32_t Channels;
    int32_t SampleRate;       // Hz
    int32_t OutSampleRate;    // Hz of the PCM; equal to SampleRate
    int32_t BitsPerSample;    // 16
    int32_t SamplesPerFrame;  // Channels x 1024
    int32_t Profile;
    int32_t TnsActive;
    int32_t PnsActive;
};

// Fills info from the handle; all zero for a null handle.
void TakeFrameInfo(const AacDecHandle* handle, FrameInfo* info);

}  // namespace fixaac

#endif  // FIXAAC_API_STREAM_CALLS_H

// Windowing, overlap-add and 16-bit PCM output of one channel.
#ifndef FIXAAC_SYNTHESIS_WINDOWING_H
#define FIXAAC_SYNTHESIS_WINDOWING_H

#include <cstdint>

#include "parse/state.h"

namespace fixaac {

// Transforms element channel ch and writes pcm[n * Channels + oc] for
// n = 0..1023. 0, or -1 without handle or CoreState.
int SynthesizeChannel(AacDecHandle* handle, int ch, int oc, int16_t* pcm);

// Rising-half pairs (w(j), w(N - 1 - j)), Q31.
extern const int32_t SineWindowLong[1024];
extern const int32_t SineWindowShort[128];
extern const int32_t KbdWindowLong[1024];
extern const int32_t KbdWindowShort[128];

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_WINDOWING_H

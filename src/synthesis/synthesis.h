// SynthesizeChannel: DCT-IV, windowing, overlap-add and 16-bit PCM output of
// one channel (the window routines are in windowing.h).
#ifndef FIXAAC_SYNTHESIS_SYNTHESIS_H
#define FIXAAC_SYNTHESIS_SYNTHESIS_H

#include <cstdint>

#include "state/decoder_state.h"

namespace fixaac {

// Runs the DCT-IV on SpecCoef[ch] (eight 128-value blocks for an
// EIGHT_SHORT_SEQUENCE, else one 1024-value block, each with Headroom[ch]),
// windows the result by the window_sequence and window_shape of the channel's
// IcsInfo, adds the first half to OverlapBuf[oc], writes
// pcm[n * Channels + oc] for n = 0..1023, keeps the second half in
// OverlapBuf[oc] and sets LastWindowShape[oc] to window_shape. SpecCoef[ch]
// is the transform's work space: what it holds afterwards depends on the
// vector level (the AVX-512 long transform windows its output as it makes
// it and leaves intermediate values there). The AVX-512 eight-short
// synthesis leaves the second half's zero tail unwritten and sets
// OverlapTailStale[oc]; a stale tail stands for zeros (windowing.h).
// Returns 0; -1 (nothing read or written) without handle or CoreState, and
// likewise for arguments that would reach outside the state or the frame's
// output: ch or oc outside 0..1, Channels outside 1..2, oc >= Channels, a
// null pcm, or a window_sequence above 3.
int SynthesizeChannel(AacDecHandle* handle, int ch, int oc, int16_t* pcm);

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_SYNTHESIS_H

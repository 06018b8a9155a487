// Windowing, overlap-add and 16-bit PCM output of one channel.
#ifndef FIXAAC_SYNTHESIS_WINDOWING_H
#define FIXAAC_SYNTHESIS_WINDOWING_H

#include <cstdint>

#include "bitstream/fixed_point.h"

namespace fixaac {

// The window routines, one per window_sequence. x: the 1024 time values of
// the frame (DCT-IV output, 16 units per PCM step, sign inverted); overlap:
// the output channel's 1024-word history (8 units per PCM step), read and
// replaced; out: the frame's first sample of this output channel, written at
// out[n * stride] for n = 0..1023. shape selects the window of the falling
// half(s) and prevShape that of the first rising half; 1 is KBD, any other
// value sine.
void OverlapOnlyLong(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                     int prevShape);
void OverlapLongStart(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                      int prevShape);
void OverlapLongStop(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                     int prevShape);
void OverlapEightShort(const int32_t* x, int32_t* overlap, int16_t* out, int stride, int shape,
                       int prevShape);

// An EIGHT_SHORT_SEQUENCE's new overlap ends with zeros at words
// kOverlapTail..1023 (after the last short window). The AVX-512 routine
// leaves those words unwritten and reports the tail stale; a stale tail
// stands for zeros and is cleared before any other routine reads it.
constexpr int kOverlapTail = 576;
inline void ClearOverlapTail(int32_t* overlap) {
    for (int n = kOverlapTail; n < 1024; ++n) overlap[n] = 0;
}

// Rising halves w(0..N-1) of the windows, Q31, as N/2 pairs
// [2j] = w(j), [2j + 1] = w(N - 1 - j); N = 1024 (long) or 128 (short).
extern const int32_t SineWindowLong[1024];
extern const int32_t SineWindowShort[128];
extern const int32_t KbdWindowLong[1024];   // alpha = 4
extern const int32_t KbdWindowShort[128];   // alpha = 6

inline const int32_t* LongWindow(int shape) { return shape == 1 ? KbdWindowLong : SineWindowLong; }
inline const int32_t* ShortWindow(int shape) { return shape == 1 ? KbdWindowShort : SineWindowShort; }

// A PCM sample from an overlap word and the frame's windowed term, both at
// 8 units per PCM step: (overlap + z + 4) >> 3, rounding half up from 3
// fraction bits, then clipped to 16 bits.
inline int16_t ToPcm(int32_t overlap, int32_t z) {
    return SaturateToInt16(AddWrap(AddWrap(overlap, z), 4) >> 3);
}

}  // namespace fixaac

#endif  // FIXAAC_SYNTHESIS_WINDOWING_H

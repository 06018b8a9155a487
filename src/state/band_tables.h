// Scale-factor band boundaries of every sampling rate, long and short
// windows, concatenated. b[i] of a rate is entry start + i of its table;
// b[i + 1] - b[i] is the width of band i.
#ifndef FIXAAC_STATE_BAND_TABLES_H
#define FIXAAC_STATE_BAND_TABLES_H

#include <cstdint>

namespace fixaac {

extern const int16_t SwbOffsetLong[325];   // seven tables, each ending with 1024
extern const int16_t SwbOffsetShort[76];   // five tables, each ending with 128
extern const int16_t SwbLongStart[12];     // by sampling_frequency_index
extern const int16_t SwbShortStart[12];
extern const uint8_t NumSwbLong[12];       // the rate's own band counts
extern const uint8_t NumSwbShort[12];

constexpr int kSwbLongLast = 324;   // index of the last entry of SwbOffsetLong
constexpr int kSwbShortLast = 75;   // index of the last entry of SwbOffsetShort

}  // namespace fixaac

#endif  // FIXAAC_STATE_BAND_TABLES_H

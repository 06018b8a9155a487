// One spectrum band of an eight-short channel in decoding order, as the
// fused inverse quantization walks them (noiseless/spectral_data.h): a plain
// record at the ground, so that the spectral decoding lists the segments and
// a band routine of spectral/ converts a run of them without either room
// including the other.
#ifndef FIXAAC_STATE_DEQUANT_SEGMENT_H
#define FIXAAC_STATE_DEQUANT_SEGMENT_H

#include <cstdint>

namespace fixaac {

// For quads and pairs in a group of several windows, one window's part of a
// band: entry 16 of its scale factor's row of QuantizedValueRows (so Row[q]
// for |q| <= 15), its lines (codebook 11: width x the group's windows, which
// go through the run buffer), the scale factor and its first line.
struct DequantSegment {
    const uint64_t* Row;
    int32_t Lines;
    int16_t Sf;
    int32_t* Dest;   // where its first line goes
};

}  // namespace fixaac

#endif  // FIXAAC_STATE_DEQUANT_SEGMENT_H

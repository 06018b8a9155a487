// The band walk shared by the spectral stages: which band table, window
// length and grouping a channel uses, and the bounds that keep a walk over
// damaged side information inside the band tables and the channel's rows.
#ifndef FIXAAC_SPECTRAL_BAND_LAYOUT_H
#define FIXAAC_SPECTRAL_BAND_LAYOUT_H

#include <cstdint>

#include "bitstream/fixed_point.h"
#include "state/band_tables.h"
#include "state/decoder_state.h"

namespace fixaac {

constexpr int kChannelWords = 1024;   // coefficient words per channel row

struct BandLayout {
    const int16_t* Offsets;      // b[0 .. MaxSfb]: the rate's table and what follows it
    int WindowLength;            // 128 for EIGHT_SHORT_SEQUENCE, else 1024
    int MaxSfb;
    int Groups;                  // num_window_groups, 0..8
    const uint8_t* GroupLength;  // window_group_length[g]
    int Windows;                 // sum of the group lengths
};

// Fills the layout of the channel described by ics. False when walking it
// would read outside the band tables or past the kMaxBandEntries entries of
// a SectionCodebook / ScaleFactor row (a SampleRateIndex outside 0..11, a
// long-window max_sfb past the last entry of SwbOffsetLong, more than 8
// groups, or groups x max_sfb above 120). Valid parsed side information
// always passes; the window count is left to the caller, whose own check
// decides what an overlong layout means.
inline bool SelectBandLayout(const CoreState* core, const IcsInfo* ics, BandLayout* out) {
    const int rate = core->SampleRateIndex;
    if (rate < 0 || rate > 11) return false;
    const bool isShort = ics->window_sequence == EIGHT_SHORT_SEQUENCE;
    const int start = isShort ? SwbShortStart[rate] : SwbLongStart[rate];
    const int last = isShort ? kSwbShortLast : kSwbLongLast;
    const int maxSfb = ics->max_sfb;
    const int groups = ics->num_window_groups;
    if (start + maxSfb > last || groups > 8 || groups * maxSfb > kMaxBandEntries) return false;
    int windows = 0;
    for (int g = 0; g < groups; ++g) windows += ics->window_group_length[g];
    out->Offsets = (isShort ? SwbOffsetShort : SwbOffsetLong) + start;
    out->WindowLength = isShort ? 128 : kChannelWords;
    out->MaxSfb = maxSfb;
    out->Groups = groups;
    out->GroupLength = ics->window_group_length;
    out->Windows = windows;
    return true;
}

// True when every window of the layout lies within the channel's row.
inline bool LayoutFitsRow(const BandLayout& layout) {
    return layout.Windows * layout.WindowLength <= kChannelWords;
}

// Guard bits of an OR of magnitudes: CountLeadingZeros - 1, 31 for 0, -1
// when bit 31 is set.
inline int GuardBits(uint32_t magnitudeOr) {
    return CountLeadingZeros(magnitudeOr) - 1;
}

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_BAND_LAYOUT_H

// M/S and intensity stereo of a channel pair with a common window.
#ifndef FIXAAC_SPECTRAL_JOINT_STEREO_H
#define FIXAAC_SPECTRAL_JOINT_STEREO_H

#include <cstdint>

#include "state/decoder_state.h"

namespace fixaac {

// Rebuilds left (row 0) and right (row 1) of SpecCoef in place for a
// channel_pair_element (ElementId 1) with CommonWindow 1 and lowers
// Headroom[0] and Headroom[1]; any other element, or ms_mask_present 0
// without intensity bands in the right channel, is left untouched. Returns 0
// (also when there is nothing to do), or -1 without handle or CoreState, or
// when the shared side information would take the walk outside the band
// tables or the rows.
int ApplyJointStereo(AacDecHandle* handle);

// ApplyJointStereo after InverseQuantizeChannel (inverse_quant.h) of the
// right channel: midSideDone (its *midSideDone) true leaves out the M/S
// bands, which it has summed, and applies only the intensity bands.
int ApplyJointStereoAfter(AacDecHandle* handle, bool midSideDone);

// One window of both channels. left / right: the window's first words;
// bandOffsets: b[0 .. maxSfb] of the window type; msByte / msBit: the group's
// first ms_used flag (bit msBit, 0..7, of *msByte, least significant first);
// rightCodebooks / rightScaleFactors: the right channel's entries of the
// group (is_position for intensity bands); headroom: Headroom[0], [1],
// lowered to cover the values written; simdLevel: CoreState::SimdLevel,
// which picks the mid/side twin.
void JointStereoWindow(int32_t* left, int32_t* right, const int16_t* bandOffsets,
                       int msMaskPresent, const uint8_t* msByte, int msBit, int maxSfb,
                       const uint8_t* rightCodebooks, const int16_t* rightScaleFactors,
                       int32_t* headroom, int32_t simdLevel);

// [codebook & 1][k]: -rnd(2^(k/4) * 2^30) for INTENSITY_HCB2 (out of phase),
// +rnd(2^(k/4) * 2^30) for INTENSITY_HCB; Q30.
extern const int32_t IntensityScale[2][4];

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_JOINT_STEREO_H

// M/S and intensity stereo of a channel pair with a common window.
#ifndef FIXAAC_SPECTRAL_JOINT_STEREO_H
#define FIXAAC_SPECTRAL_JOINT_STEREO_H

#include <cstdint>

#include "parse/state.h"

namespace fixaac {

// 0 (also when there is nothing to do), or -1 without handle or CoreState.
int ApplyJointStereo(AacDecHandle* handle);

extern const int32_t IntensityScale[2][4];  // [codebook & 1][k], Q30

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_JOINT_STEREO_H

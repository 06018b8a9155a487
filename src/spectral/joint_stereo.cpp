// STUB: replaced by joint stereo.
#include "spectral/joint_stereo.h"
namespace fixaac {
int ApplyJointStereo(AacDecHandle*) { return 0; }
}  // namespace fixaac

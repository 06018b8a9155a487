// STUB: replaced by windowing and overlap-add.
#include "synthesis/windowing.h"
namespace fixaac {
int SynthesizeChannel(AacDecHandle* handle, int, int oc, int16_t* pcm) {
    for (int n = 0; n < 1024; ++n) pcm[n * handle->Channels + oc] = 0;
    return 0;
}
}  // namespace fixaac

// STUB: replaced by noise substitution.
#include "spectral/noise_subst.h"
namespace fixaac {
int ApplyNoiseSubstitution(AacDecHandle*, int) { return 0; }
}  // namespace fixaac

// STUB: replaced by spectral decoding.
#include "noiseless/spectral_data.h"
namespace fixaac {
int DecodeLongSpectrum(CoreState*, BitReader*, int) { return 0; }
int DecodeShortSpectrum(CoreState*, BitReader*, int) { return 0; }
}  // namespace fixaac

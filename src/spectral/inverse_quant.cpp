// STUB: replaced by inverse quantization.
#include "spectral/inverse_quant.h"
namespace fixaac {
int InverseQuantizeChannel(AacDecHandle*, int) { return 0; }
}  // namespace fixaac

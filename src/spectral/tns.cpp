// STUB: replaced by the TNS filter.
#include "spectral/tns.h"
namespace fixaac {
int ApplyTnsFilter(AacDecHandle*, int) { return 0; }
}  // namespace fixaac

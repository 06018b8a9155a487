// STUB: replaced by the side-information parser.
#include "noiseless/side_info.h"
namespace fixaac {
int DecodeChannelStream(AacDecHandle*, StreamPosition*, int) { return AAC_ERR_ELEMENT; }
}  // namespace fixaac

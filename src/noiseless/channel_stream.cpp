// The per-channel driver: side information, then the quantized spectrum.
#include "noiseless/channel_stream.h"

#include "noiseless/side_info.h"
#include "noiseless/spectral_data.h"

namespace fixaac {

int DecodeChannelStream(AacDecHandle* handle, StreamPosition* pos, int ch) {
    if (handle == nullptr || handle->Core == nullptr || pos == nullptr) return AAC_ERR_NULL;
    if (ch != 0 && ch != 1) return AAC_ERR_ELEMENT;
    CoreState* core = handle->Core;
    BitReader reader;
    BitReaderAt(&reader, pos);
    if (DecodeSideInfo(core, &reader, ch, pos->BitsLeft) < 0) return AAC_ERR_ELEMENT;
    if (ChannelIcs(core, ch)->window_sequence == EIGHT_SHORT_SEQUENCE) {
        if (DecodeShortSpectrum(core, &reader, ch) != 0) return AAC_ERR_ELEMENT;
    } else if (int rc = DecodeLongSpectrum(core, &reader, ch); rc != 0) {
        return rc;
    }
    if (AdvancePosition(pos, &reader) < 0) return AAC_ERR_ELEMENT;
    handle->TnsActive |= core->Tns[ch].tns_data_present;
    return 0;
}

}  // namespace fixaac

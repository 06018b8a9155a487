// The per-channel driver: side information, then the quantized spectrum.
#include "noiseless/channel_stream.h"

#include "noiseless/side_info.h"
#include "noiseless/spectral_data.h"

namespace fixaac {

int DecodeChannelStream(AacDecHandle* handle, StreamPosition* pos, int ch) {
    // Without iq and converted the fused path is never chosen, so SpecCoef keeps quantized values.
    return DecodeChannelStreamConverted(handle, pos, ch, nullptr, nullptr);
}

int DecodeChannelStreamConverted(AacDecHandle* handle, StreamPosition* pos, int ch,
                                 const FusedDequant* iq, bool* converted) {
    if (converted != nullptr) *converted = false;
    if (handle == nullptr || handle->Core == nullptr || pos == nullptr) return AAC_ERR_NULL;
    if (ch != 0 && ch != 1) return AAC_ERR_ELEMENT;
    CoreState* core = handle->Core;
    BitReader reader;
    // Parsing works on this local reader, so a failure before AdvancePosition leaves pos where it
    // was.
    BitReaderAt(&reader, pos);
    if (DecodeSideInfo(core, &reader, ch, pos->BitsLeft) < 0) return AAC_ERR_ELEMENT;
    const bool isShort = ChannelIcs(core, ch)->window_sequence == EIGHT_SHORT_SEQUENCE;
    bool done = false;
    int rc;
    // A null converted also rules out the fused path, as the caller could not learn that the
    // values are already converted.
    if (isShort && iq != nullptr && converted != nullptr) {
        rc = DecodeShortSpectrumConverted(core, &reader, ch, *iq, &done);
    } else {
        rc = isShort ? DecodeShortSpectrum(core, &reader, ch) : DecodeLongSpectrum(core, &reader, ch);
    }
    if (rc != 0) return isShort ? AAC_ERR_ELEMENT : rc;
    // The reader supplies zeros past its range instead of failing, so overruns surface here: 104
    // bits used with BitsLeft 100 gives -4.
    if (AdvancePosition(pos, &reader) < 0) return AAC_ERR_ELEMENT;
    // ORed because DecodeFrame clears the flag once per block, and a second channel must not erase
    // the first one's.
    handle->TnsActive |= core->Tns[ch].tns_data_present;
    if (done) {
        handle->PnsActive |= core->NoisePresent[ch];
        *converted = true;
    }
    return 0;
}

}  // namespace fixaac

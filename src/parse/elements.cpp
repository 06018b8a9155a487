// Syntax element dispatch: the id of each element of a raw_data_block and
// the parts of the element that are not individual_channel_stream data.
#include "parse/elements.h"

#include "parse/ics_info.h"
#include "parse/headers.h"

namespace fixaac {

namespace {

// The low 8 bits of v in reverse order.
uint8_t ReverseByte(uint32_t v) {
    v = ((v & 0xF0u) >> 4) | ((v & 0x0Fu) << 4);
    v = ((v & 0xCCu) >> 2) | ((v & 0x33u) << 2);
    v = ((v & 0xAAu) >> 1) | ((v & 0x55u) << 1);
    return static_cast<uint8_t>(v);
}

int ParseChannelTag(AacDecHandle* handle, BitReader* reader) {
    if (handle == nullptr || handle->Core == nullptr) return -1;
    handle->ElementTag = static_cast<int32_t>(ReadBits(reader, 4));
    // Only instance tag 0 is decoded; the channel mapping assumes it.
    return handle->ElementTag != 0 ? -1 : 0;
}

}  // namespace

int ParseSingleChannel(AacDecHandle* handle, BitReader* reader) {
    return ParseChannelTag(handle, reader);
}

int ParseLfeChannel(AacDecHandle* handle, BitReader* reader) {
    return ParseChannelTag(handle, reader);
}

int ParseChannelPair(AacDecHandle* handle, BitReader* reader) {
    if (ParseChannelTag(handle, reader) != 0) return -1;
    CoreState* core = handle->Core;
    core->CommonWindow = static_cast<int32_t>(ReadBits(reader, 1));
    if (core->CommonWindow == 0) return 0;
    if (ParseIcsInfo(reader, &core->Ics[0], core->SampleRateIndex, &core->DiagnosticsWritten) != 0) return -1;
    core->MsMaskPresent = static_cast<int32_t>(ReadBits(reader, 2));
    if (core->MsMaskPresent != 1) return 0;

    // One flag per group and band, LSB first, groups packed without gaps:
    // at most 8 x 15 short or 62 long flags, within the 16 bytes. They are
    // read eight at a time (the first in the top bit of the read) and
    // reversed into place, through a copy of the reader that the byte stores
    // cannot alias.
    const IcsInfo& ics = core->Ics[0];
    const int maxFlags = 8 * static_cast<int>(sizeof core->MsUsed);
    int flags = ics.num_window_groups * ics.max_sfb;
    if (flags > maxFlags) flags = maxFlags;
    BitReader r = *reader;
    int byte = 0;
    for (; flags >= 8; flags -= 8) core->MsUsed[byte++] = ReverseByte(ReadBits(&r, 8));
    // The byte after the last flag is cleared as well, as long as it exists.
    if (byte < static_cast<int>(sizeof core->MsUsed)) {
        const uint32_t last = flags > 0 ? ReadBits(&r, static_cast<uint32_t>(flags)) << (8 - flags) : 0;
        core->MsUsed[byte] = ReverseByte(last);
    }
    *reader = r;
    return 0;
}

int ParseDataStream(AacDecHandle* handle, BitReader* reader) {
    if (handle == nullptr || handle->Core == nullptr) return -1;
    CoreState* core = handle->Core;
    handle->ElementTag = static_cast<int32_t>(ReadBits(reader, 4));
    const uint32_t align = ReadBits(reader, 1);
    int32_t count = static_cast<int32_t>(ReadBits(reader, 8));
    if (count == 255) count += static_cast<int32_t>(ReadBits(reader, 8));
    if (align) ByteAlign(reader);
    core->DataCount = count;
    for (int32_t i = 0; i < count; ++i) core->DataBytes[i] = static_cast<uint8_t>(ReadBits(reader, 8));
    return 0;
}

int ParseFill(AacDecHandle* handle, BitReader* reader) {
    if (handle == nullptr || handle->Core == nullptr) return -1;
    CoreState* core = handle->Core;
    int32_t count = static_cast<int32_t>(ReadBits(reader, 4));
    if (count == 15) count += static_cast<int32_t>(ReadBits(reader, 8)) - 1;
    core->FillLen = count;
    for (int32_t i = 0; i < count; ++i) core->FillBytes[i] = static_cast<uint8_t>(ReadBits(reader, 8));
    handle->ElementTag = -1;
    return 0;
}

int NextElement(AacDecHandle* handle, StreamPosition* pos) {
    if (handle == nullptr || handle->Core == nullptr) return AAC_ERR_NULL;
    CoreState* core = handle->Core;
    BitReader br;
    BitReaderAt(&br, pos);
    handle->ElementId = static_cast<int32_t>(ReadBits(&br, 3));
    core->CommonWindow = 0;
    int rc = 0;
    switch (handle->ElementId) {
        case ID_SCE: rc = ParseSingleChannel(handle, &br); break;
        case ID_CPE: rc = ParseChannelPair(handle, &br); break;
        case ID_LFE: rc = ParseLfeChannel(handle, &br); break;
        case ID_DSE: rc = ParseDataStream(handle, &br); break;
        case ID_PCE: rc = ParseProgramConfig(&core->Pce[0], &br); break;
        case ID_FIL: rc = ParseFill(handle, &br); break;
        default: break;  // ID_CCE (not supported: nothing beyond the id is read) and ID_END
    }
    if (rc != 0) return AAC_ERR_ELEMENT_BODY;
    return AdvancePosition(pos, &br) < 0 ? AAC_ERR_NEED_DATA : 0;
}

}  // namespace fixaac

// ADTS and ADIF headers and the program_config_element.
#include "parse/headers.h"

namespace fixaac {

int ParseAdtsHeader(AacDecHandle* handle, StreamPosition* pos) {
    if (handle == nullptr || handle->Core == nullptr) return AAC_ERR_NULL;
    CoreState* core = handle->Core;
    AdtsHeader* h = &core->Adts;

    BitReader br;
    BitReaderAt(&br, pos);
    if (ReadBits(&br, 12) != 0xFFF) return AAC_ERR_ADTS_HEADER;
    h->ID = static_cast<uint8_t>(ReadBits(&br, 1));
    h->layer = static_cast<uint8_t>(ReadBits(&br, 2));
    h->protection_absent = static_cast<uint8_t>(ReadBits(&br, 1));
    h->profile = static_cast<uint8_t>(ReadBits(&br, 2));
    h->sampling_frequency_index = static_cast<uint8_t>(ReadBits(&br, 4));
    h->private_bit = static_cast<uint8_t>(ReadBits(&br, 1));
    h->channel_configuration = static_cast<uint8_t>(ReadBits(&br, 3));
    h->original_copy = static_cast<uint8_t>(ReadBits(&br, 1));
    h->home = static_cast<uint8_t>(ReadBits(&br, 1));
    h->copyright_identification_bit = static_cast<uint8_t>(ReadBits(&br, 1));
    h->copyright_identification_start = static_cast<uint8_t>(ReadBits(&br, 1));
    h->aac_frame_length = static_cast<int32_t>(ReadBits(&br, 13));
    h->adts_buffer_fullness = static_cast<int32_t>(ReadBits(&br, 11));
    h->RawBlockCount = static_cast<uint8_t>(ReadBits(&br, 2) + 1);
    if (h->protection_absent == 0) h->crc_check = static_cast<int32_t>(ReadBits(&br, 16));
    ByteAlign(&br);

    if (h->layer != 0) return AAC_ERR_ADTS_HEADER;
    if (h->profile == 2) return AAC_ERR_ADTS_HEADER;
    if (h->sampling_frequency_index >= 12) return AAC_ERR_ADTS_HEADER;
    if (h->channel_configuration >= 8) return AAC_ERR_ADTS_HEADER;
    if (h->aac_frame_length <= 0 || h->aac_frame_length > h->channel_configuration * 1024)
        return AAC_ERR_ADTS_HEADER;

    core->SampleRateIndex = h->sampling_frequency_index;
    core->NumChannels = ConfigChannels[h->channel_configuration];
    handle->ElementId = -1;
    handle->ElementTag = -1;
    handle->BitRate = 0;
    handle->Channels = core->NumChannels;
    handle->SampleRate = SampleRates[h->sampling_frequency_index];
    handle->Profile = h->profile;
    handle->RawBlocksLeft = h->RawBlockCount;

    return AdvancePosition(pos, &br) < 0 ? AAC_ERR_NEED_DATA : 0;
}

int ParseProgramConfig(ProgramConfig* pce, BitReader* reader) {
    auto bits = [reader](uint32_t n) { return static_cast<uint8_t>(ReadBits(reader, n)); };
    *pce = ProgramConfig{};
    pce->element_instance_tag = bits(4);
    pce->object_type = bits(2);
    pce->sampling_frequency_index = bits(4);
    pce->num_front_channel_elements = bits(4);
    pce->num_side_channel_elements = bits(4);
    pce->num_back_channel_elements = bits(4);
    pce->num_lfe_channel_elements = bits(2);
    pce->num_assoc_data_elements = bits(3);
    pce->num_valid_cc_elements = bits(4);
    if (bits(1)) pce->MonoMixdown = static_cast<uint8_t>(0x10 | bits(4));
    if (bits(1)) pce->StereoMixdown = static_cast<uint8_t>(0x10 | bits(4));
    if (bits(1)) {
        const uint8_t idx = bits(2);
        pce->MatrixMixdown = static_cast<uint8_t>(0x10 | (idx << 1) | bits(1));
    }
    auto elements = [&bits](uint8_t* out, int count) {
        for (int i = 0; i < count; ++i) {
            const uint8_t isCpe = bits(1);
            out[i] = static_cast<uint8_t>((isCpe << 4) | bits(4));
        }
    };
    elements(pce->FrontElements, pce->num_front_channel_elements);
    elements(pce->SideElements, pce->num_side_channel_elements);
    elements(pce->BackElements, pce->num_back_channel_elements);
    for (int i = 0; i < pce->num_lfe_channel_elements; ++i) pce->LfeElements[i] = bits(4);
    for (int i = 0; i < pce->num_assoc_data_elements; ++i) pce->AssocDataElements[i] = bits(4);
    elements(pce->CcElements, pce->num_valid_cc_elements);
    ByteAlign(reader);
    const int comment = bits(8);
    for (int i = 0; i < comment; ++i) SkipBits(reader, 8);
    return 0;
}

int PceChannelCount(const ProgramConfig* pces, int count) {
    if (count < 1 || count > 16) return -1;
    int channels = 0;
    for (int i = 0; i < count; ++i) {
        const ProgramConfig& p = pces[i];
        if (p.object_type > 2 || p.num_valid_cc_elements != 0) return -1;
        channels += p.num_front_channel_elements + p.num_side_channel_elements +
                    p.num_back_channel_elements + p.num_lfe_channel_elements;
        for (int k = 0; k < p.num_front_channel_elements; ++k) channels += (p.FrontElements[k] >> 4) & 1;
        for (int k = 0; k < p.num_side_channel_elements; ++k) channels += (p.SideElements[k] >> 4) & 1;
        for (int k = 0; k < p.num_back_channel_elements; ++k) channels += (p.BackElements[k] >> 4) & 1;
    }
    return channels;
}

int PceSampleRateIndex(const ProgramConfig* pces, int count) {
    if (count < 1 || count > 16) return -1;
    for (int i = 1; i < count; ++i)
        if (pces[i].sampling_frequency_index != pces[0].sampling_frequency_index) return -1;
    return pces[0].sampling_frequency_index;
}

int ParseAdifHeader(AacDecHandle* handle, StreamPosition* pos) {
    if (handle == nullptr || handle->Core == nullptr) return AAC_ERR_NULL;
    CoreState* core = handle->Core;
    AdifHeader* h = &core->Adif;

    BitReader br;
    BitReaderAt(&br, pos);
    static constexpr uint8_t kMagic[4] = {0x41, 0x44, 0x49, 0x46};
    for (uint8_t m : kMagic)
        if (ReadBits(&br, 8) != m) return AAC_ERR_ADIF_HEADER;
    h->copyright_id_present = static_cast<uint8_t>(ReadBits(&br, 1));
    if (h->copyright_id_present)
        for (uint8_t& b : h->copyright_id) b = static_cast<uint8_t>(ReadBits(&br, 8));
    h->original_copy = static_cast<uint8_t>(ReadBits(&br, 1));
    h->home = static_cast<uint8_t>(ReadBits(&br, 1));
    h->bitstream_type = static_cast<uint8_t>(ReadBits(&br, 1));
    h->bitrate = static_cast<int32_t>(ReadBits(&br, 23));
    h->PceCount = static_cast<uint8_t>(ReadBits(&br, 4) + 1);
    for (int i = 0; i < h->PceCount; ++i) {
        if (h->bitstream_type == 0) h->adif_buffer_fullness = static_cast<int32_t>(ReadBits(&br, 20));
        ParseProgramConfig(&core->Pce[i], &br);
    }
    ByteAlign(&br);

    // A header cut by the end of the input has read zero bits past the cut;
    // its values mean nothing, so it needs data rather than being refused
    // (the zeros of a cut second PCE would name another sampling frequency).
    if (BitsUsed(&br, pos->BytePtr, pos->BitOffset) > pos->BitsLeft) {
        AdvancePosition(pos, &br);
        return AAC_ERR_NEED_DATA;
    }

    core->NumChannels = PceChannelCount(core->Pce, h->PceCount);
    core->SampleRateIndex = PceSampleRateIndex(core->Pce, h->PceCount);
    if (core->NumChannels < 0 || core->SampleRateIndex < 0 || core->SampleRateIndex >= 12)
        return AAC_ERR_ADIF_HEADER;

    handle->ElementId = -1;
    handle->ElementTag = -1;
    handle->BitRate = 0;
    handle->Channels = core->NumChannels;
    handle->SampleRate = SampleRates[core->SampleRateIndex];
    handle->Profile = core->Pce[0].object_type;

    return AdvancePosition(pos, &br) < 0 ? AAC_ERR_NEED_DATA : 0;
}

}  // namespace fixaac

// ADTS and ADIF headers and the program_config_element.
#include "parse/headers.h"

#include <bit>
#include <cstring>

namespace fixaac {

namespace {

// The fields after the sync from the header's first 8 bytes, big-endian in
// v: ID at bit 51 down to number_of_raw_data_blocks_in_frame at bits 9..8.
// Returns false, storing nothing, when the sync is not there.
bool AdtsFieldsFromWord(uint64_t v, AdtsHeader* h) {
    // The twelve sync bits sit at bits 63..52, so the shift leaves them alone and one compare
    // tests them before any field is stored.
    if ((v >> 52) != 0xFFF) return false;
    h->ID = static_cast<uint8_t>((v >> 51) & 1);
    h->layer = static_cast<uint8_t>((v >> 49) & 3);
    h->protection_absent = static_cast<uint8_t>((v >> 48) & 1);
    h->profile = static_cast<uint8_t>((v >> 46) & 3);
    h->sampling_frequency_index = static_cast<uint8_t>((v >> 42) & 15);
    h->private_bit = static_cast<uint8_t>((v >> 41) & 1);
    h->channel_configuration = static_cast<uint8_t>((v >> 38) & 7);
    h->original_copy = static_cast<uint8_t>((v >> 37) & 1);
    h->home = static_cast<uint8_t>((v >> 36) & 1);
    h->copyright_identification_bit = static_cast<uint8_t>((v >> 35) & 1);
    h->copyright_identification_start = static_cast<uint8_t>((v >> 34) & 1);
    // Thirteen bits at 33..21, so 0..8191; AcceptAdtsHeader narrows that range afterwards.
    h->aac_frame_length = static_cast<int32_t>((v >> 21) & 0x1FFF);
    h->adts_buffer_fullness = static_cast<int32_t>((v >> 10) & 0x7FF);
    // The two-bit field counts from zero: a stored 0 means one raw block and 3 means four.
    h->RawBlockCount = static_cast<uint8_t>(((v >> 8) & 3) + 1);
    return true;
}

// Checks the fields of a header just read and, when they are valid, sets
// the stream's parameters from them. Returns 0 or AAC_ERR_ADTS_HEADER.
int AcceptAdtsHeader(AacDecHandle* handle) {
    CoreState* core = handle->Core;
    const AdtsHeader* h = &core->Adts;
    if (h->layer != 0) return AAC_ERR_ADTS_HEADER;
    // Profiles 0, 1 and 3 pass; only 2 is refused.
    if (h->profile == 2) return AAC_ERR_ADTS_HEADER;
    // Must come before the SampleRates lookup below, which takes this index unchecked.
    if (h->sampling_frequency_index >= 12) return AAC_ERR_ADTS_HEADER;
    if (h->channel_configuration >= 8) return AAC_ERR_ADTS_HEADER;
    // The upper limit grows with the configuration: 2 allows up to 2048 bytes. Configuration 0
    // makes the limit 0, so every such header is refused here.
    if (h->aac_frame_length <= 0 || h->aac_frame_length > h->channel_configuration * 1024)
        return AAC_ERR_ADTS_HEADER;

    // From here on nothing can fail, so a refused header leaves the earlier stream parameters in
    // place, although core->Adts already holds the new fields.
    core->SampleRateIndex = h->sampling_frequency_index;
    core->NumChannels = ConfigChannels[h->channel_configuration];
    handle->ElementId = -1;
    handle->ElementTag = -1;
    handle->BitRate = 0;
    handle->Channels = core->NumChannels;
    handle->SampleRate = SampleRates[h->sampling_frequency_index];
    handle->Profile = h->profile;
    handle->RawBlocksLeft = h->RawBlockCount;
    return 0;
}

}  // namespace

int ParseAdtsHeader(AacDecHandle* handle, StreamPosition* pos) {
    if (handle == nullptr || handle->Core == nullptr) return AAC_ERR_NULL;
    AdtsHeader* h = &handle->Core->Adts;

    // A header at a byte boundary with 9 bytes staged (every header the frame
    // driver reads: it stages a whole frame) is taken from one 8-byte load;
    // any other through the reader, which gives zeros past the input's end.
    if (pos->BitOffset == 0 && pos->BitsLeft >= 72) {
        uint64_t v;
        // memcpy because BytePtr may have any alignment.
        std::memcpy(&v, pos->BytePtr, sizeof v);
        // The first stream byte has to end up in the top eight bits, where AdtsFieldsFromWord
        // looks for the sync.
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        if (!AdtsFieldsFromWord(v, h)) return AAC_ERR_ADTS_HEADER;
        int32_t bytes = 7;
        if (h->protection_absent == 0) {
            // The CRC straddles the load: its high byte is the eighth byte, the low end of v, and
            // its low byte is the ninth, which is why 72 bits were required. Bytes 0x12 and 0x34
            // give 0x1234.
            h->crc_check = static_cast<int32_t>(((v & 0xFF) << 8) | pos->BytePtr[8]);
            bytes = 9;
        }
        const int rc = AcceptAdtsHeader(handle);
        if (rc != 0) return rc;
        // The position moves only once the header is accepted, so a refusal leaves pos at the sync
        // word.
        pos->BytePtr += bytes;
        pos->BitsLeft -= 8 * bytes;
        return 0;
    }
    BitReader br;
    BitReaderAt(&br, pos);
    if (ReadBits(&br, 12) != 0xFFF) return AAC_ERR_ADTS_HEADER;
    // The 44 bits after the sync, placed as in the 8-byte word.
    const uint32_t high = ReadBits(&br, 22);
    const uint32_t low = ReadBits(&br, 22);
    // high lands in bits 51..30 and low in bits 29..8. The result can be ignored because the sync
    // is put in as a constant, having been checked above.
    AdtsFieldsFromWord((uint64_t{0xFFF} << 52) | (uint64_t{high} << 30) | (uint64_t{low} << 8), h);
    if (h->protection_absent == 0) h->crc_check = static_cast<int32_t>(ReadBits(&br, 16));
    ByteAlign(&br);
    const int rc = AcceptAdtsHeader(handle);
    if (rc != 0) return rc;
    // The stream parameters are already set by now, even when this returns AAC_ERR_NEED_DATA.
    return AdvancePosition(pos, &br) < 0 ? AAC_ERR_NEED_DATA : 0;
}

int ParseProgramConfig(ProgramConfig* pce, BitReader* reader) {
    // Results are narrowed to a byte, so n must not exceed 8.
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
    // Bit 4 marks the element number as present, which keeps number 0 (0x10) apart from no mixdown
    // (0).
    if (bits(1)) pce->MonoMixdown = static_cast<uint8_t>(0x10 | bits(4));
    if (bits(1)) pce->StereoMixdown = static_cast<uint8_t>(0x10 | bits(4));
    if (bits(1)) {
        const uint8_t idx = bits(2);
        // idx is read in its own statement because the operands of | have no fixed evaluation
        // order. Index 2 with a following 1 is stored as 0x15.
        pce->MatrixMixdown = static_cast<uint8_t>(0x10 | (idx << 1) | bits(1));
    }
    auto elements = [&bits](uint8_t* out, int count) {
        for (int i = 0; i < count; ++i) {
            const uint8_t isCpe = bits(1);
            // Bit 4 holds the pair flag and the low four bits the tag, so a pair with tag 3
            // becomes 0x13. PceChannelCount relies on this layout.
            out[i] = static_cast<uint8_t>((isCpe << 4) | bits(4));
        }
    };
    // The lists follow in this fixed bitstream order, after all the counts have been read.
    elements(pce->FrontElements, pce->num_front_channel_elements);
    elements(pce->SideElements, pce->num_side_channel_elements);
    elements(pce->BackElements, pce->num_back_channel_elements);
    for (int i = 0; i < pce->num_lfe_channel_elements; ++i) pce->LfeElements[i] = bits(4);
    for (int i = 0; i < pce->num_assoc_data_elements; ++i) pce->AssocDataElements[i] = bits(4);
    elements(pce->CcElements, pce->num_valid_cc_elements);
    ByteAlign(reader);
    const int comment = bits(8);
    // The comment, up to 255 bytes, is skipped only to leave the reader behind the element.
    for (int i = 0; i < comment; ++i) SkipBits(reader, 8);
    return 0;
}

int PceChannelCount(const ProgramConfig* pces, int count) {
    if (count < 1 || count > 16) return -1;
    int channels = 0;
    for (int i = 0; i < count; ++i) {
        const ProgramConfig& p = pces[i];
        if (p.object_type > 2 || p.num_valid_cc_elements != 0) return -1;
        // Counts one channel per element; the loops below add the second channel of each pair. A
        // single and a pair in front, a pair at the back and one LFE give 4 + 2 = 6. The sum runs
        // over all the PCEs.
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
    // A single PCE agrees with itself. The common index may still be 12..15, which the caller has
    // to refuse.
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
    // Without the flag the array keeps its previous contents.
    if (h->copyright_id_present)
        for (uint8_t& b : h->copyright_id) b = static_cast<uint8_t>(ReadBits(&br, 8));
    h->original_copy = static_cast<uint8_t>(ReadBits(&br, 1));
    h->home = static_cast<uint8_t>(ReadBits(&br, 1));
    h->bitstream_type = static_cast<uint8_t>(ReadBits(&br, 1));
    h->bitrate = static_cast<int32_t>(ReadBits(&br, 23));
    // Stored as count minus one, so 1..16, the range both PCE helpers accept.
    h->PceCount = static_cast<uint8_t>(ReadBits(&br, 4) + 1);
    for (int i = 0; i < h->PceCount; ++i) {
        // Comes before each PCE, so the one field ends up with the last value read.
        if (h->bitstream_type == 0) h->adif_buffer_fullness = static_cast<int32_t>(ReadBits(&br, 20));
        ParseProgramConfig(&core->Pce[i], &br);
    }
    ByteAlign(&br);

    // A header cut by the end of the input has read zero bits past the cut;
    // its values mean nothing, so it needs data rather than being refused
    // (the zeros of a cut second PCE would name another sampling frequency).
    if (BitsUsed(&br, pos->BytePtr, pos->BitOffset) > pos->BitsLeft) {
        // The result is not needed: the bits used already exceed those left.
        AdvancePosition(pos, &br);
        return AAC_ERR_NEED_DATA;
    }

    core->NumChannels = PceChannelCount(core->Pce, h->PceCount);
    core->SampleRateIndex = PceSampleRateIndex(core->Pce, h->PceCount);
    // Negative values are the helpers' refusals; an index of 12 or more must not reach
    // SampleRates. The handle is still untouched at this point.
    if (core->NumChannels < 0 || core->SampleRateIndex < 0 || core->SampleRateIndex >= 12)
        return AAC_ERR_ADIF_HEADER;

    handle->ElementId = -1;
    handle->ElementTag = -1;
    // The header's own rate stays in h->bitrate and is not copied to the handle.
    handle->BitRate = 0;
    handle->Channels = core->NumChannels;
    handle->SampleRate = SampleRates[core->SampleRateIndex];
    // The first PCE speaks for the stream; PceChannelCount has already limited its object_type to
    // 0..2.
    handle->Profile = core->Pce[0].object_type;

    return AdvancePosition(pos, &br) < 0 ? AAC_ERR_NEED_DATA : 0;
}

}  // namespace fixaac

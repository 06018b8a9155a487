// The per-frame driver: format detection, ADTS sync and header, the element
// loop that runs every channel through the pipeline, and the final byte
// alignment that tells the caller how many bytes the frame took.
#include "decoder/frame_driver.h"

#include <cstring>

#include "noiseless/channel_stream.h"
#include "parse/elements.h"
#include "parse/headers.h"
#include "spectral/inverse_quant.h"
#include "spectral/joint_stereo.h"
#include "spectral/noise_subst.h"
#include "spectral/tns.h"
#include "synthesis/synthesis.h"

namespace fixaac {

int32_t FindSync(const uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i + 1 < length; ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xF0) == 0xF0) return i;
    return -1;
}

namespace {

void SaveCarriedState(CoreState* core) {
    std::memcpy(core->SavedOverlapBuf, core->OverlapBuf, sizeof core->OverlapBuf);
    std::memcpy(core->SavedLastWindowShape, core->LastWindowShape, sizeof core->LastWindowShape);
    core->SavedNoiseSeed = core->NoiseSeed;
}

void RestoreCarriedState(CoreState* core) {
    std::memcpy(core->OverlapBuf, core->SavedOverlapBuf, sizeof core->OverlapBuf);
    std::memcpy(core->LastWindowShape, core->SavedLastWindowShape, sizeof core->LastWindowShape);
    core->NoiseSeed = core->SavedNoiseSeed;
}

// Runs the elements of one raw_data_block from pos up to and including
// ID_END. Returns a core code; chanBase receives the channels produced.
int DecodeElements(AacDecHandle* handle, StreamPosition* pos, int16_t* pcm, int* chanBase) {
    *chanBase = 0;
    for (;;) {
        if (NextElement(handle, pos) != 0) return AAC_ERR_ELEMENT;
        const int id = handle->ElementId;
        const int n = ElementChannels[id];
        // A frame may carry no more channels than the stream announces: the
        // interleave step is Channels, so a further channel would be written
        // into the samples of the next frame.
        if (*chanBase + n > handle->Channels) return AAC_ERR_ELEMENT;
        for (int ch = 0; ch < n; ++ch) {
            const int rc = DecodeChannelStream(handle, pos, ch);
            if (rc != 0) return rc;
            if (InverseQuantizeChannel(handle, ch) != 0) return AAC_ERR_ELEMENT;
        }
        if (id == ID_CPE && ApplyJointStereo(handle) != 0) return AAC_ERR_STEREO;
        for (int ch = 0; ch < n; ++ch) {
            if (ApplyNoiseSubstitution(handle, ch) != 0) return AAC_ERR_PNS;
            if (ApplyTnsFilter(handle, ch) != 0) return AAC_ERR_TNS;
            if (SynthesizeChannel(handle, ch, *chanBase + ch, pcm) != 0) return AAC_ERR_SYNTHESIS;
        }
        *chanBase += n;
        if (id == ID_END) return 0;
    }
}

// A raw block of an ADTS frame that fails leaves the rest of its frame
// unlocatable: the caller steps 2 or 7 bytes from the sync, into the header
// or the failed block, and bytes read from there as further blocks would
// decode as frames (a header's last byte 0xFF passes for an END element).
// The frame is dropped so that the next attempt searches for a sync.
int FailBlock(AacDecHandle* handle, int rc) {
    if (handle->Format == 1) handle->RawBlocksLeft = 0;
    return rc;
}

}  // namespace

int DecodeFrame(AacDecHandle* handle, const uint8_t** cursor, int32_t* bytesLeft, int16_t* pcm) {
    if (handle == nullptr || handle->Core == nullptr) return AAC_ERR_NULL;
    CoreState* core = handle->Core;

    StreamPosition pos{*cursor, 0, 8 * *bytesLeft};
    bool headerReadNow = false;

    if (handle->Format == 0) {
        if (pos.BitsLeft < 32) return AAC_ERR_NEED_DATA;
        const uint8_t* b = pos.BytePtr;
        if (b[0] == 0x41 && b[1] == 0x44 && b[2] == 0x49 && b[3] == 0x46) {
            handle->Format = 2;
            const int rc = ParseAdifHeader(handle, &pos);
            if (rc == AAC_ERR_NEED_DATA) {
                // The header is cut by the end of the staged bytes: forget the
                // format so that the header is read again, from the same byte,
                // once more input is staged.
                handle->Format = 0;
                handle->SyncOffset = 0;
            }
            if (rc != 0) return rc;
            headerReadNow = true;
        } else {
            handle->Format = 1;
        }
    }

    if (handle->Format == 1) {
        if (handle->RawBlocksLeft == 0) {
            const int32_t off = FindSync(pos.BytePtr, pos.BitsLeft >> 3);
            handle->SyncOffset = off;
            if (off < 0) {
                handle->SyncOffset = pos.BitsLeft >> 3;
                return AAC_ERR_NEED_DATA;
            }
            pos.BytePtr += off;
            pos.BitsLeft -= 8 * off;
            if (pos.BitsLeft < 56) return AAC_ERR_NEED_DATA;
            const int32_t fromSync = pos.BitsLeft >> 3;
            const int rc = ParseAdtsHeader(handle, &pos);
            if (rc == AAC_ERR_NEED_DATA) handle->RawBlocksLeft = 0;
            if (rc != 0) return rc;
            // The whole frame, header included (7 or 9 bytes), must be staged
            // before its first block is decoded; later blocks of a frame that
            // passed are not tested again. A cut frame is read again from its
            // sync, header and all.
            if (core->Adts.aac_frame_length > fromSync) {
                handle->RawBlocksLeft = 0;
                return AAC_ERR_NEED_DATA;
            }
        } else {
            // A later block of the frame starts where the last one ended; an
            // offset found by an earlier search does not describe it.
            handle->SyncOffset = 0;
        }
        handle->RawBlocksLeft -= 1;
    }

    if (handle->Channels > 2 || handle->Channels <= 0) return FailBlock(handle, AAC_ERR_CHANNELS);

    handle->TnsActive = 0;
    handle->PnsActive = 0;
    pos.BitOffset = 0;

    // An ADIF raw block has no length: a block that fails while fewer bytes
    // are staged from its start than the largest block can take (6144 bits
    // per channel) may just be cut by the end of the input, so it is reported
    // as needing data and, after the state it changed is put back, tried
    // again later. A header read in this call lies before the block and does
    // not count.
    const bool mayBeCut =
        handle->Format == 2 && (pos.BitsLeft >> 3) < kMaxBlockBytesPerChannel * handle->Channels;
    if (mayBeCut) SaveCarriedState(core);

    int chanBase = 0;
    int rc = DecodeElements(handle, &pos, pcm, &chanBase);
    if (rc == 0 && pos.BitOffset != 0) {
        pos.BytePtr += 1;
        pos.BitsLeft -= 8 - pos.BitOffset;
        pos.BitOffset = 0;
        if (pos.BitsLeft < 0) rc = AAC_ERR_NEED_DATA;
    }
    if (rc != 0) {
        if (mayBeCut && (rc == AAC_ERR_ELEMENT || rc == AAC_ERR_NEED_DATA)) {
            RestoreCarriedState(core);
            handle->SyncOffset = 0;
            // The caller keeps the bytes from the header on: read it again.
            if (headerReadNow) handle->Format = 0;
            return AAC_ERR_NEED_DATA;
        }
        return FailBlock(handle, rc);
    }

    // Output channels that no element of the frame produced are silent, not
    // whatever the caller's buffer held.
    const int channels = handle->Channels;
    for (int c = chanBase; c < channels; ++c)
        for (int k = 0; k < 1024; ++k) pcm[c + k * channels] = 0;

    handle->FrameCount += 1;
    *bytesLeft -= static_cast<int32_t>(pos.BytePtr - *cursor);
    *cursor = pos.BytePtr;
    return 0;
}

}  // namespace fixaac

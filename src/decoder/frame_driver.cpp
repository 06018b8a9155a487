// The per-frame driver: format detection, ADTS sync and header, the element
// loop that runs every channel through the pipeline, and the final byte
// alignment that tells the caller how many bytes the frame took.
#include "decoder/frame_driver.h"

#include <climits>
#include <cstring>

#include "noiseless/channel_stream.h"
#include "parse/elements.h"
#include "parse/headers.h"
#include "spectral/inverse_quant.h"
#include "spectral/inverse_quant_avx2.h"
#include "spectral/inverse_quant_avx512.h"
#include "spectral/joint_stereo.h"
#include "spectral/noise_subst.h"
#include "spectral/tns.h"
#include "synthesis/synthesis.h"

namespace fixaac {

bool IsBareHeader(const uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0 && p[7] == 0xFF && (p[8] & 0xF6) == 0xF0;
}

int32_t FindSync(const uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i + 1 < length; ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xF0) == 0xF0) return i;
    return -1;
}

const FusedDequant& FusedDequantFor(int simdLevel) {
    // noiseless/ does not include spectral/: the driver, which calls both,
    // hands the one what it needs of the other. Both routines give the same bits.
    static constexpr FusedDequant kPortable{QuantizedValueRows, InverseQuantizeBand, nullptr};
    static constexpr FusedDequant kAvx2{QuantizedValueRows, InverseQuantizeBandAvx2, nullptr};
    static constexpr FusedDequant kAvx512{QuantizedValueRows, InverseQuantizeBandAvx512, InverseQuantizeBandsAvx512};
    return UseAvx512(simdLevel) ? kAvx512 : UseAvx2(simdLevel) ? kAvx2 : kPortable;
}

namespace {

void SaveCarriedState(CoreState* core) {
    std::memcpy(core->SavedOverlapBuf, core->OverlapBuf, sizeof core->OverlapBuf);
    std::memcpy(core->SavedLastWindowShape, core->LastWindowShape, sizeof core->LastWindowShape);
    std::memcpy(core->SavedOverlapTailStale, core->OverlapTailStale, sizeof core->OverlapTailStale);
    core->SavedNoiseSeed = core->NoiseSeed;
}

void RestoreCarriedState(CoreState* core) {
    std::memcpy(core->OverlapBuf, core->SavedOverlapBuf, sizeof core->OverlapBuf);
    std::memcpy(core->LastWindowShape, core->SavedLastWindowShape, sizeof core->LastWindowShape);
    std::memcpy(core->OverlapTailStale, core->SavedOverlapTailStale, sizeof core->OverlapTailStale);
    core->NoiseSeed = core->SavedNoiseSeed;
}

// Blocks of the frame whose header was just read that the caller's room
// (OutRoom bytes) holds: the caller tries a block while at least 4096 bytes
// (one stereo frame) are left, and each block counts Channels x 2048.
int32_t RoomHoldsBlocks(const AacDecHandle* handle) {
    constexpr int32_t kFrameRoom = 4096;
    const int32_t channels = handle->Channels;
    if (channels < 1 || channels > 2 || handle->OutRoom < kFrameRoom) return INT32_MAX;
    return (handle->OutRoom - kFrameRoom) / (channels * 2048) + 1;
}

// Runs the elements of one raw_data_block from pos up to and including
// ID_END. Returns a core code; chanBase receives the channels produced.
int DecodeElements(AacDecHandle* handle, StreamPosition* pos, int16_t* pcm, int* chanBase) {
    *chanBase = 0;
    // The block's PCM (Channels x 1024 samples, 32 or 64 lines of 64 bytes)
    // is often not in the cache: a caller writes a fresh part of its buffer
    // per frame. Asked for before the elements are parsed, the lines arrive
    // during the Huffman decoding; asked for at the synthesis, an eight-short
    // channel's first PCM stores (positions 0..447, made at once) and a long
    // one's waited for them.
    {
        const char* first = reinterpret_cast<const char*>(pcm);
        const char* end = reinterpret_cast<const char*>(pcm + 1024 * handle->Channels);
        for (const char* p = first; p < end; p += 64) __builtin_prefetch(p, 1, 3);
    }
    for (;;) {
        if (NextElement(handle, pos) != 0) return AAC_ERR_ELEMENT;
        const int id = handle->ElementId;
        const int n = ElementChannels[id];
        // A frame may carry no more channels than the stream announces: the
        // interleave step is Channels, so a further channel would be written
        // into the samples of the next frame.
        if (*chanBase + n > handle->Channels) return AAC_ERR_ELEMENT;
        bool midSideDone = false;   // the pair's M/S applied with the right channel's conversion
        for (int ch = 0; ch < n; ++ch) {
            // Inverse quantization runs inside the Huffman loops, whose chain
            // of lookups leaves room for its loads and stores; channels that
            // the fused path leaves as quantized values go the separate way.
            bool converted = false;
            const int rc = DecodeChannelStreamConverted(handle, pos, ch,
                                                        &FusedDequantFor(handle->Core->SimdLevel), &converted);
            if (rc != 0) return rc;
            if (!converted && InverseQuantizeChannel(handle, ch, &midSideDone) != 0) return AAC_ERR_ELEMENT;
        }
        if (id == ID_CPE && ApplyJointStereoAfter(handle, midSideDone) != 0) return AAC_ERR_STEREO;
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
            const int32_t scanned = pos.BitsLeft >> 3;
            int32_t off = FindSync(pos.BytePtr, scanned);
            if (off < 0) {
                // A last byte 0xFF may be the first half of a sync whose
                // second byte comes with the next call: it stays staged.
                handle->SyncOffset =
                    scanned > 0 && pos.BytePtr[scanned - 1] == 0xFF ? scanned - 1 : scanned;
                return AAC_ERR_NEED_DATA;
            }
            // A header directly followed by another holds no raw block: it is
            // skipped wherever a search finds it (at the read position or
            // after garbage). Deciding that takes the 9 bytes of IsBareHeader,
            // so a sync with fewer staged waits for them.
            for (;;) {
                const int32_t fromSync = scanned - off;
                const uint8_t* p = pos.BytePtr + off;
                if (fromSync < 8 || (fromSync == 8 && p[7] == 0xFF)) {
                    handle->SyncOffset = off;
                    return AAC_ERR_NEED_DATA;
                }
                if (fromSync < 9 || !IsBareHeader(p)) break;
                off += 7;
            }
            handle->SyncOffset = off;
            pos.BytePtr += off;
            pos.BitsLeft -= 8 * off;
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
            // The decode call's output room holds fewer blocks than the frame
            // has: the frame is handed back whole, its header read again later.
            if (handle->OutRoom > 0 && RoomHoldsBlocks(handle) < handle->RawBlocksLeft) {
                handle->RawBlocksLeft = 0;
                return AAC_ERR_NO_ROOM;
            }
            // The frame's blocks lie between the header and aac_frame_length.
            handle->FrameBytesLeft = core->Adts.aac_frame_length - (fromSync - (pos.BitsLeft >> 3));
        } else {
            // A later block of the frame starts where the last one ended; an
            // offset found by an earlier search does not describe it.
            handle->SyncOffset = 0;
            // Its rest is staged unless the caller was handed it back.
            if (handle->FrameBytesLeft > (pos.BitsLeft >> 3)) return AAC_ERR_NEED_DATA;
        }
        handle->RawBlocksLeft -= 1;
        // No block reads past the frame's declared end: content that needs
        // more fails as an invalid frame, whatever is staged after it.
        if (handle->FrameBytesLeft < 0) handle->FrameBytesLeft = 0;
        pos.BitsLeft = 8 * handle->FrameBytesLeft;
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
    const int32_t maxBlockBytes = kMaxBlockBytesPerChannel * handle->Channels;
    const bool mayBeCut = handle->Format == 2 && (pos.BitsLeft >> 3) < maxBlockBytes;
    if (mayBeCut) SaveCarriedState(core);
    // Nor is an ADIF block read past that size: a longer one fails whether or
    // not more bytes happen to be staged after it.
    if (handle->Format == 2 && (pos.BitsLeft >> 3) > maxBlockBytes) pos.BitsLeft = 8 * maxBlockBytes;

    int chanBase = 0;
    int rc = DecodeElements(handle, &pos, pcm, &chanBase);
    if (rc == 0 && pos.BitOffset != 0) {
        pos.BytePtr += 1;
        pos.BitsLeft -= 8 - pos.BitOffset;
        pos.BitOffset = 0;
        // Past the end of an ADTS frame's declared length, or of the largest
        // ADIF block, the frame is invalid; past fewer staged ADIF bytes it
        // may be cut.
        if (pos.BitsLeft < 0) rc = mayBeCut ? AAC_ERR_NEED_DATA : AAC_ERR_ELEMENT;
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
    if (handle->Format == 1) {
        handle->FrameBytesLeft = pos.BitsLeft >> 3;
        // The last block ends the frame; the bytes up to its declared end
        // are passed over by the next sync search.
        if (handle->RawBlocksLeft == 0) handle->FrameBytesLeft = 0;
    }
    *bytesLeft -= static_cast<int32_t>(pos.BytePtr - *cursor);
    *cursor = pos.BytePtr;
    return 0;
}

}  // namespace fixaac

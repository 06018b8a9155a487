// The two decoding calls: stage the caller's chunk (or read the frames that
// lie wholly inside it in place), decode every complete frame, step over bad
// data, count the PCM, and keep the unconsumed tail for the next call.
#include "api/stream_calls.h"

#include <climits>
#include <cstring>

#include "bitstream/diagnostic.h"
#include "decoder/frame_driver.h"
#include "fixaac/fixaac.h"

namespace fixaac {

void TakeFrameInfo(const AacDecHandle* handle, FrameInfo* info) {
    if (handle == nullptr) {
        *info = FrameInfo{};
        return;
    }
    info->BitRate = handle->BitRate;
    info->Channels = handle->Channels;
    info->SampleRate = handle->SampleRate;
    info->OutSampleRate = handle->SampleRate;
    info->BitsPerSample = 16;
    info->SamplesPerFrame = handle->Channels * 1024;
    info->Profile = handle->Profile;
    info->TnsActive = handle->TnsActive;
    info->PnsActive = handle->PnsActive;
}

namespace {

constexpr char kSizeNotSetMessage[] =
    "aacDecHandle->OutSize is not setted,Please call AAC_DEC_GetSize to set \n";
constexpr char kFrameLengthMessage[] = "the aac_infile's freamlen is error!!!\n";

// 4096 bytes: the most one frame of one or two channels counts. A frame's
// channel count is known only once its header is read, and an ADTS stream
// may change it at any frame, so the room test does not trust the last one.
constexpr int32_t kFrameRoom = 4096;

// Whether a frame attempt can be made on the remaining staged bytes: at least
// 9 of them, or the rest of an ADTS frame whose length says it is all staged
// (its last blocks may be shorter than 9 bytes, and nothing may follow).
bool CanAttempt(const AacDecHandle* handle, int32_t remaining) {
    if (remaining > 8) return true;
    return handle->Format == 1 && handle->RawBlocksLeft > 0 && handle->FrameBytesLeft > 0 &&
           handle->FrameBytesLeft <= remaining;
}

// The staged bytes start with an ADTS frame that the chunk completes: the
// chunk bytes that complete it, else -1. Only such a frame (one sync at the
// first staged byte, not a bare header, at least 9 bytes, ending inside the
// chunk) is decoded the same from a window that ends at its declared end as
// from all the staged bytes: its search stops at once and its blocks are read
// within its length.
int32_t FrameRestInChunk(const AacDecHandle* handle, const uint8_t* staging, int32_t staged,
                         const uint8_t* chunk, int32_t take) {
    if (handle->Format != 1 || handle->RawBlocksLeft != 0 || staged <= 0 || staged + take < 9)
        return -1;
    uint8_t b[9];
    for (int32_t i = 0; i < 9; ++i) b[i] = i < staged ? staging[i] : chunk[i - staged];
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0 || IsBareHeader(b)) return -1;
    const int32_t length = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
    if (length < 9 || length <= staged || length > staged + take) return -1;
    return length - staged;
}

bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

// Both calls. frameApi selects the capacity rules of AAC_DEC_Decode_Frame.
int DecodeCall(AacDecHandle* handle, const uint8_t* input, int32_t inputBytes, PcmOutput* out,
               bool frameApi) {
    if (handle == nullptr || input == nullptr || out == nullptr || out->Buffer == nullptr)
        return AAC_DEC_NULL_ARGUMENT;
    if (inputBytes <= 0) return AAC_DEC_BAD_INPUT;

    int32_t* diagnostics = handle->Core != nullptr ? &handle->Core->DiagnosticsWritten : nullptr;
    out->OutBytes = 0;
    const int32_t capacity = frameApi ? kFrameStagingBytes : kStagingBytes;
    // Output bytes the call may still count. AAC_DEC_Decode has no capacity
    // of its own, but its count is an int32: it stops before a frame could
    // take the count (and the output position) past INT32_MAX.
    int32_t capLeft = INT32_MAX;
    if (frameApi) {
        out->OutSamples = 0;
        out->OutFrames = 0;
        out->InputLeft = 0;
        capLeft = handle->OutSize;
        if (handle->OutSize < kFrameRoom || handle->OutSizeSet == 0) {
            WriteDiagnostic(diagnostics, kDiagnosticSizeNotSet, kSizeNotSetMessage);
            return AAC_DEC_SIZE_NOT_SET;
        }
    }
    auto haveRoom = [&] { return capLeft >= kFrameRoom; };

    int32_t consumed = 0;
    int32_t total = 0;
    int32_t inLeft = inputBytes;
    int result = AAC_DEC_OK;
    // Bytes this call appended to the staging (the last of them are always
    // at its end), and whether it stopped for lack of output room.
    int32_t ownStaged = 0;
    bool roomStop = false;
    uint8_t* staging = handle->Staging;
    if (staging == nullptr) return AAC_DEC_NULL_ARGUMENT;
    handle->OutRoom = 0;

    while (consumed < inputBytes && !roomStop) {
        if (handle->StagedBytes >= capacity && result == AAC_DEC_NEED_MORE_DATA) {
            WriteDiagnostic(diagnostics, kDiagnosticFrameLength, kFrameLengthMessage);
            // The staged bytes start with a sync whose frame cannot fit: drop
            // that sync's first byte so that the next call searches on
            // instead of stopping at the same place for good.
            std::memmove(staging, staging + 1, static_cast<size_t>(handle->StagedBytes - 1));
            handle->StagedBytes -= 1;
            handle->RawBlocksLeft = 0;
            if (frameApi) out->InputLeft = inLeft;
            return AAC_DEC_STREAM_ERROR;
        }

        // Mixing the calls can leave more staged than this call's capacity:
        // then nothing is appended and what is staged is decoded.
        int32_t space = capacity - handle->StagedBytes;
        if (space < 0) space = 0;
        const int32_t want = inputBytes - consumed;
        const int32_t take = space < want ? space : want;
        // The pass reads the window of the staged bytes followed by the
        // chunk's taken bytes. Frames that lie wholly in the chunk decode
        // straight from it; the staging holds the staged bytes, the chunk's
        // first chunkHeld bytes after them, and at the pass's end what is
        // left. Every attempt sees the bytes and the count it would see in a
        // staging that holds the whole window.
        const int32_t staged = handle->StagedBytes;
        const uint8_t* const chunk = input + consumed;
        int32_t chunkHeld = take;
        bool firstPending = false;   // the attempt on the frame FrameRestInChunk found
        if (staged == 0) {
            chunkHeld = 0;
        } else {
            const int32_t rest = FrameRestInChunk(handle, staging, staged, chunk, take);
            if (rest >= 0) {
                chunkHeld = rest;
                firstPending = true;
            }
        }
        std::memcpy(staging + staged, chunk, static_cast<size_t>(chunkHeld));
        bool inChunk = staged == 0;
        const uint8_t* read = inChunk ? chunk : staging;
        // The rest of the window into the staging: from then on the pass
        // reads only there, as without the chunk reads.
        auto holdWindow = [&] {
            std::memcpy(staging + staged + chunkHeld, chunk + chunkHeld,
                        static_cast<size_t>(take - chunkHeld));
            if (inChunk) read = staging + staged + (read - chunk);
            chunkHeld = take;
            inChunk = false;
        };
        consumed += take;
        ownStaged += take;
        handle->StagedBytes += take;
        inLeft = inputBytes - consumed;

        int32_t remaining = handle->StagedBytes;
        bool stop = false;
        while (CanAttempt(handle, remaining) && !stop) {
            if (!haveRoom()) {
                roomStop = true;
                break;
            }
            int16_t* pcm = out->Buffer + total / 2;
            if (!inChunk && chunkHeld < take) {
                if (read == staging + staged + chunkHeld) {
                    read = chunk + chunkHeld;   // the held bytes are all read
                    inChunk = true;
                } else if (!firstPending) {
                    holdWindow();
                }
            }
            // A block writes at most kFrameRoom bytes: chunk bytes not yet in
            // the staging must not lie under them (a caller may decode in place).
            if (chunkHeld < take && Overlaps(pcm, kFrameRoom, chunk + chunkHeld,
                                             static_cast<size_t>(take - chunkHeld)))
                holdWindow();
            // Window bytes at the end that are not where read points.
            const int32_t unheld = inChunk ? 0 : take - chunkHeld;
            // A bare header where an attempt starts is skipped; in an ADTS
            // stream the driver does it wherever its sync search finds one,
            // and the blocks of a frame hold no headers.
            if (remaining > 8 && handle->Format != 1 && IsBareHeader(read)) {
                read += 7;
                remaining -= 7;
            }
            // Once this call has counted a frame, a multi-block ADTS frame
            // starts only if the room holds all its blocks; before that the
            // blocks that fit decode, the rest first in the next call.
            handle->OutRoom = frameApi && total > 0 ? capLeft : 0;
            const uint8_t* start = read;
            const int32_t before = remaining;
            // A later block of an ADTS frame: the frame's rest from here on.
            const int32_t frameRest =
                handle->Format == 1 && handle->RawBlocksLeft > 0 ? handle->FrameBytesLeft : -1;
            int32_t seen = remaining - unheld;
            const int rc = DecodeFrame(handle, &read, &seen, pcm);
            remaining = seen + unheld;
            firstPending = false;
            const int32_t sync = handle->SyncOffset;
            // kCoreResultTable (stream_calls.h) says what each result does.
            const CoreResultRule& rule = CoreResultRuleFor(rc);
            if (rule.End == PassEnd::ReturnsAtOnce) {
                holdWindow();
                return rule.Exported;
            }
            if (rule.Step == kStepFrame) {
                FrameInfo info;
                TakeFrameInfo(handle, &info);
                if (handle->Primed == 1) {
                    const int32_t bytes = info.SamplesPerFrame * info.BitsPerSample / 8;
                    total += bytes;
                    capLeft -= bytes;
                    if (frameApi) {
                        out->OutSamples += info.SamplesPerFrame;
                        out->OutFrames += 1;
                    }
                } else {
                    handle->Primed = 1;
                }
                out->SampleRate = info.OutSampleRate;
                out->Channels = info.Channels;
                out->BlockAlign = 2 * info.Channels;
                out->BitsPerSample = info.BitsPerSample;
            } else if (rule.Step == kStepAll) {
                remaining = 0;
                handle->StagedBytes = 0;
            } else {
                // A failed later block steps no further than its frame's end:
                // what follows the frame is read by the next sync search,
                // whether or not it is staged yet.
                int32_t skip = sync + rule.Step;
                if (frameRest >= 0 && skip > frameRest) skip = frameRest;
                read = start + skip;
                remaining = before - skip;
            }
            if (rule.Exported != kResultUnchanged) result = rule.Exported;
            stop = rule.End != PassEnd::Continues;
            if (rule.End == PassEnd::HandsBack) roomStop = true;
        }
        handle->OutRoom = 0;

        if (remaining < 0 || handle->StagedBytes < 0 || handle->StagedBytes > kStagingBytes ||
            remaining > kStagingBytes || handle->StagedBytes < remaining) {
            holdWindow();
            return AAC_DEC_STREAM_ERROR;
        }
        if (inChunk) {
            // What is left lies at the chunk's end (remaining <= take).
            if (remaining > 0)
                std::memcpy(staging, chunk + (take - remaining), static_cast<size_t>(remaining));
        } else {
            if (chunkHeld < take) holdWindow();
            if (remaining > 0 && remaining != handle->StagedBytes)
                std::memmove(staging, staging + (handle->StagedBytes - remaining),
                             static_cast<size_t>(remaining));
        }
        out->OutBytes = total;
        handle->StagedBytes = remaining;
        if (ownStaged > remaining) ownStaged = remaining;
        if (!haveRoom()) roomStop = true;
    }
    if (frameApi) {
        if (roomStop) {
            // Out of room with frames maybe still staged: the bytes this call
            // staged and did not decode go back to the caller, who passes
            // them again (they are the last staged bytes). Of a multi-block
            // frame stopped between its blocks, the part staged by earlier
            // calls stays: its blocks decode once the rest is passed again.
            const int32_t undecoded = handle->StagedBytes;
            const int32_t giveBack = undecoded < ownStaged ? undecoded : ownStaged;
            handle->StagedBytes -= giveBack;
            inLeft += giveBack;
        }
        out->InputLeft = inLeft;
    } else if (!haveRoom()) {
        // The count is full: what is still staged or untaken was not decoded.
        return AAC_DEC_STREAM_ERROR;
    }
    return result;
}

}  // namespace
}  // namespace fixaac

extern "C" {

FIXAAC_API int AAC_DEC_Decode(AacDecHandle* handle, const uint8_t* input, int32_t inputBytes,
                              PcmOutput* out) {
    return fixaac::DecodeCall(handle, input, inputBytes, out, false);
}

FIXAAC_API int AAC_DEC_Decode_Frame(AacDecHandle* handle, const uint8_t* input,
                                    int32_t inputBytes, PcmOutput* out) {
    return fixaac::DecodeCall(handle, input, inputBytes, out, true);
}

}  // extern "C"

// The two decoding calls: stage the caller's chunk, decode every complete
// frame the staged bytes hold, step over bad data, count the PCM, and keep
// the unconsumed tail for the next call.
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

// A double ADTS header start: a header with layer 0 directly followed, 7
// bytes on, by another (a frame that holds nothing but its header).
bool IsDoubleHeader(const uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0 && p[7] == 0xFF && (p[8] & 0xF6) == 0xF0;
}

// Both calls. frameApi selects the capacity rules of AAC_DEC_Decode_Frame.
int DecodeCall(AacDecHandle* handle, const uint8_t* input, int32_t inputBytes, PcmOutput* out,
               bool frameApi) {
    if (handle == nullptr || input == nullptr || out == nullptr || out->Buffer == nullptr)
        return AAC_DEC_NULL_ARGUMENT;
    if (inputBytes <= 0) return AAC_DEC_BAD_INPUT;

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
        if (handle->OutSize < 4096 || handle->OutSizeSet == 0) {
            WriteDiagnostic("aacDecHandle->OutSize is not setted,Please call AAC_DEC_GetSize to set \n");
            return AAC_DEC_SIZE_NOT_SET;
        }
    }
    // 4096 bytes: the most one frame of one or two channels counts.
    auto haveRoom = [&] { return capLeft >= 4096; };

    int32_t consumed = 0;
    int32_t total = 0;
    int32_t inLeft = inputBytes;
    int result = AAC_DEC_OK;
    uint8_t* staging = handle->Staging;
    if (staging == nullptr) return AAC_DEC_NULL_ARGUMENT;

    while (consumed < inputBytes && haveRoom()) {
        const uint8_t* read = staging;

        if (handle->StagedBytes >= capacity && result == AAC_DEC_NEED_MORE_DATA) {
            WriteDiagnostic("the aac_infile's freamlen is error!!!\n");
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
        std::memcpy(staging + handle->StagedBytes, input + consumed, static_cast<size_t>(take));
        consumed += take;
        handle->StagedBytes += take;
        inLeft = inputBytes - consumed;

        int32_t remaining = handle->StagedBytes;
        bool stop = false;
        while (remaining > 8 && haveRoom() && !stop) {
            int16_t* pcm = out->Buffer + total / 2;
            if (IsDoubleHeader(read)) {
                read += 7;
                remaining -= 7;
            }
            const uint8_t* start = read;
            const int32_t before = remaining;
            const int rc = DecodeFrame(handle, &read, &remaining, pcm);
            const int32_t sync = handle->SyncOffset;
            // kCoreResultTable (stream_calls.h) says what each result does.
            const CoreResultRule& rule = CoreResultRuleFor(rc);
            if (rule.End == PassEnd::ReturnsAtOnce) return rule.Exported;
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
                read = start + sync + rule.Step;
                remaining = before - sync - rule.Step;
            }
            result = rule.Exported;
            stop = rule.End == PassEnd::Stops;
        }

        if (remaining < 0) return AAC_DEC_STREAM_ERROR;
        if (handle->StagedBytes < 0 || handle->StagedBytes > kStagingBytes ||
            remaining > kStagingBytes || handle->StagedBytes < remaining)
            return AAC_DEC_STREAM_ERROR;
        if (remaining > 0 && remaining != handle->StagedBytes)
            std::memmove(staging, staging + (handle->StagedBytes - remaining),
                         static_cast<size_t>(remaining));
        out->OutBytes = total;
        handle->StagedBytes = remaining;
    }
    if (frameApi) {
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

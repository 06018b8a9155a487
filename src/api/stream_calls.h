// The stream-parameter snapshot the decode calls take after every decoded
// frame.
#ifndef FIXAAC_API_STREAM_CALLS_H
#define FIXAAC_API_STREAM_CALLS_H

#include <cstdint>

#include "fixaac/fixaac.h"
#include "state/decoder_state.h"

namespace fixaac {

// What the decode calls make of a result of DecodeFrame: the exported result
// of the call, where the next frame attempt of the pass starts, and whether
// the pass over the staged bytes goes on. The one place where the stage codes
// (AAC_ERR_*) meet the exported codes (AAC_DEC_*); docs/robustness.md and
// tests/api/stream_calls_test.cpp (EachCoreResultStepsAsItsRowSays) cite it.
enum class PassEnd : int {
    Continues,       // the next frame attempt follows in the same pass
    Stops,           // the pass ends; the rest waits for the next call
    ReturnsAtOnce,   // the call returns the result, touching nothing more
    HandsBack,       // the call ends and gives back what it staged and did not decode
};

// Exported: the call's result is not changed by this core result.
constexpr int kResultUnchanged = -1;

// Step: bytes past the sync offset of the attempt (SyncOffset) where the next
// attempt starts. kStepFrame: the driver moved the read position past the
// frame itself; kStepAll: every staged byte is dropped.
constexpr int32_t kStepFrame = -1;
constexpr int32_t kStepAll = -2;

struct CoreResultRule {
    int Core;       // result of DecodeFrame
    int Exported;   // AAC_DEC_* result the call reports
    int32_t Step;
    PassEnd End;
};

constexpr CoreResultRule kCoreResultTable[] = {
    {0, AAC_DEC_OK, kStepFrame, PassEnd::Continues},
    // A refused element: resume inside the header, 2 bytes past the sync.
    {AAC_ERR_ELEMENT, AAC_DEC_BAD_INPUT, 2, PassEnd::Continues},
    // A refused ADTS header: resume after its 7 fixed bytes.
    {AAC_ERR_ADTS_HEADER, AAC_DEC_BAD_INPUT, 7, PassEnd::Continues},
    // No core work area: nothing was taken from the staged bytes.
    {AAC_ERR_NULL, AAC_DEC_NULL_ARGUMENT, 0, PassEnd::ReturnsAtOnce},
    // No sync, or the frame is not wholly staged: keep it from its sync.
    {AAC_ERR_NEED_DATA, AAC_DEC_NEED_MORE_DATA, 0, PassEnd::Stops},
    // Bands past the rate's band table: the staged input is dropped.
    {AAC_ERR_BAND_LIMIT, AAC_DEC_DATA_DISCARDED, kStepAll, PassEnd::Stops},
    // AAC_DEC_Decode_Frame has room for fewer blocks than the next ADTS frame
    // holds: it is kept from its sync and handed back; no attempt was made,
    // so the call's result stays that of its last attempt.
    {AAC_ERR_NO_ROOM, kResultUnchanged, 0, PassEnd::HandsBack},
};

// Every other core result (ADIF header, stereo, PNS, TNS, synthesis, channel
// count and the body errors).
constexpr CoreResultRule kOtherCoreResult = {0, AAC_DEC_STREAM_ERROR, 7, PassEnd::Stops};

constexpr const CoreResultRule& CoreResultRuleFor(int core) {
    for (const CoreResultRule& rule : kCoreResultTable) {
        if (rule.Core == core) return rule;
    }
    return kOtherCoreResult;
}

struct FrameInfo {
    int32_t BitRate;          // always 0
    int32_t Channels;
    int32_t SampleRate;       // Hz
    int32_t OutSampleRate;    // Hz of the PCM; equal to SampleRate
    int32_t BitsPerSample;    // 16
    int32_t SamplesPerFrame;  // Channels x 1024
    int32_t Profile;
    int32_t TnsActive;
    int32_t PnsActive;
};

// Fills info from the handle; all zero for a null handle.
void TakeFrameInfo(const AacDecHandle* handle, FrameInfo* info);

}  // namespace fixaac

#endif  // FIXAAC_API_STREAM_CALLS_H

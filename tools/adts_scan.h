// Transport-level bookkeeping for the summary line: which input bytes lie
// outside well-formed ADTS frames. The decoder does not report the bytes it
// steps over, so the tool walks the same bytes itself. It looks only at the
// 7-byte ADTS headers; frames whose content the decoder rejects count as
// frames here and show up in the result-code tally instead.
#ifndef FIXAAC_TOOLS_ADTS_SCAN_H
#define FIXAAC_TOOLS_ADTS_SCAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixaac::tool {

struct AdtsScan {
    std::vector<uint8_t> Pending;  // bytes not yet classified (at most one frame)
    uint64_t FrameBytes = 0;       // bytes inside accepted frames
    uint64_t SkippedBytes = 0;     // bytes outside them
    uint64_t Frames = 0;
};

// Length of the ADTS frame whose header starts at p (at least 7 bytes
// readable), or 0 when the bytes there are no acceptable header: sync 0xFFF,
// layer 0, profile other than 2, sampling_frequency_index below 12,
// channel_configuration 1 to 7, aac_frame_length from the header length up to
// 1024 bytes per configured channel.
int AdtsFrameLength(const uint8_t* p);

// Classifies the bytes of one chunk; undecided bytes wait in Pending.
void FeedAdtsScan(AdtsScan* scan, const uint8_t* data, size_t bytes);

// End of input: whatever is still pending (a truncated frame, a short tail)
// counts as skipped.
void FinishAdtsScan(AdtsScan* scan);

}  // namespace fixaac::tool

#endif  // FIXAAC_TOOLS_ADTS_SCAN_H

// Transport-level bookkeeping for the summary line: which input bytes lie
// outside well-formed ADTS frames. The decoder does not report the bytes it
// steps over, so the tool walks the same bytes itself. It looks only at the
// 7-byte ADTS headers; frames whose content the decoder rejects count as
// frames here and as skipped frames in the summary.
//
// The scan also finds where the stream changes its sampling rate or channel
// configuration, so that the tool hands the decoder only the frames before
// the change, and it reads the format of a stream from its first headers
// before anything is decoded.
#ifndef FIXAAC_TOOLS_ADTS_SCAN_H
#define FIXAAC_TOOLS_ADTS_SCAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixaac::tool {

struct AdtsScan {
    std::vector<uint8_t> Pending;  // bytes not yet classified (at most a frame and a header)
    uint64_t FrameBytes = 0;       // bytes inside accepted frames
    uint64_t SkippedBytes = 0;     // bytes outside them
    uint64_t Frames = 0;
    bool HaveFormat = false;       // RateIndex and ChannelConfig of the first accepted frame
    int RateIndex = 0;
    int ChannelConfig = 0;
    // A frame of another rate or channel configuration, followed by a frame
    // of the same new format (or by the end of the input), was found at the
    // start of Pending. The scan stops there: it classifies nothing more.
    bool Changed = false;
};

// The fixed header fields that make a stream's format.
struct AdtsFormat {
    int Id = 0;             // 0 MPEG-4, 1 MPEG-2
    int Profile = 0;        // 0 Main, 1 LC, 2 SSR, 3 LTP (MPEG-4) or reserved
    int RateIndex = 0;      // sampling_frequency_index
    int ChannelConfig = 0;  // channel_configuration
};

// Length of the ADTS frame whose header starts at p (at least 7 bytes
// readable), or 0 when the bytes there are no acceptable header: sync 0xFFF,
// layer 0, profile other than 2, sampling_frequency_index below 12,
// channel_configuration 1 to 7, aac_frame_length from the header length up to
// 1024 bytes per configured channel.
int AdtsFrameLength(const uint8_t* p);

// The format of the stream in data[0..size): the first ADTS header (sync,
// layer 0, any field values, a length of at least its header) that is
// followed by another with the same format right after its frame, or whose
// frame ends exactly at the end of the data when `atEnd`. False when there
// is none.
bool ProbeAdtsFormat(const uint8_t* data, size_t size, bool atEnd, AdtsFormat* format);

// Classifies the bytes of one chunk; undecided bytes wait in Pending.
void FeedAdtsScan(AdtsScan* scan, const uint8_t* data, size_t bytes);

// End of input: the frames still pending are classified, whatever is left
// (a truncated frame, a short tail) counts as skipped. After a change
// (Changed) Pending keeps the bytes from the change on.
void FinishAdtsScan(AdtsScan* scan);

// Bytes classified so far: everything before Pending.
inline uint64_t AdtsScannedBytes(const AdtsScan& scan) {
    return scan.FrameBytes + scan.SkippedBytes;
}

}  // namespace fixaac::tool

#endif  // FIXAAC_TOOLS_ADTS_SCAN_H

// The audio track of an MP4 file (ISO base media: .mp4, .m4a, .3gp, also
// QuickTime .mov): its AudioSpecificConfig, timescales, edit list and the
// place of every access unit, from the sample table of the moov box and
// from movie fragments (moof/traf/trun). The whole file is in memory; the
// reader never reads past data + size and keeps at most one sample record
// per byte of the file.
#ifndef FIXAAC_TOOLS_MP4_READER_H
#define FIXAAC_TOOLS_MP4_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_config.h"

namespace fixaac::tool {

struct Mp4Sample {
    uint64_t Offset = 0;  // file offset of the access unit
    uint32_t Size = 0;    // bytes
};

// The first edit of the track that presents media, with the empty edits in
// front of it. Times: MediaTime in the media timescale (mdhd), durations in
// the movie timescale (mvhd).
struct Mp4Edit {
    bool Present = false;
    int64_t MediaTime = 0;       // first media sample presented
    uint64_t Duration = 0;       // how long it is presented; 0: to the end of the media
    uint64_t EmptyDuration = 0;  // empty edits before it (presented as silence)
    bool MoreEdits = false;      // edits after it, which the tool does not honour
};

struct Mp4Audio {
    bool HaveTrack = false;       // a sound track (handler 'soun') was found
    uint32_t Format = 0;          // its sample entry type: 'mp4a' for AAC
    int ObjectTypeIndication = 0; // of the esds DecoderConfigDescriptor (0x40 MPEG-4 audio)
    bool HaveConfig = false;      // Config holds a parsed AudioSpecificConfig
    AudioConfig Config;
    int EntryChannels = 0;        // channel count and rate of the sample entry
    int EntrySampleRate = 0;
    uint32_t MovieTimescale = 0;
    uint32_t MediaTimescale = 0;
    uint64_t MediaDuration = 0;
    Mp4Edit Edit;
    bool Fragmented = false;      // samples came from movie fragments
    std::vector<Mp4Sample> Samples;
    uint64_t SamplesPastEnd = 0;  // listed samples dropped because they end past the file
};

// True when the bytes open like an MP4 file: a box of type ftyp, moov, mdat,
// free, skip, wide or pnot with a plausible size. Needs at least 8 bytes.
bool LooksLikeMp4(const uint8_t* data, size_t size);

// Reads the first AAC sound track (or, failing that, the first sound track,
// for the caller's message). Returns false with a one-line reason in *error
// when the boxes are malformed: a size below its header, a box that ends past
// its parent, a table shorter than its entry count, more samples than the
// file has bytes. A file without a sound track is not an error (HaveTrack
// false). Samples that end past the file (a truncated download) are dropped
// from the first such sample on and counted in SamplesPastEnd.
bool ReadMp4(const uint8_t* data, size_t size, Mp4Audio* audio, std::string* error);

// Four-character code as text ("mp4a"); unprintable bytes as '?'.
std::string FourCcText(uint32_t type);

}  // namespace fixaac::tool

#endif  // FIXAAC_TOOLS_MP4_READER_H

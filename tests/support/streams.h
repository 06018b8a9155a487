// Helpers for the whole-stream tests: the test set made by
// scripts/make_streams.sh (manifest, per-block byte counts, peer PCM), the
// recorded PCM hashes, and decoding a stream through the exported calls or
// straight through the frame driver.
#ifndef FIXAAC_TESTS_SUPPORT_STREAMS_H
#define FIXAAC_TESTS_SUPPORT_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace teststreams {

// One line of manifest.txt.
struct StreamInfo {
    std::string File;                   // file name within the stream directory
    int Rate = 0;                       // Hz
    int Channels = 0;
    std::vector<std::string> Features;  // encoder tools asked for, transport kind
    int Frames = 0;                     // raw data blocks in the stream
    std::string Twin;                   // base stream whose PCM a derived one must equal; "" for a base stream
    std::string Md5;                    // of the stream's bytes

    bool Has(const std::string& feature) const;
    std::string Stem() const;           // File without ".aac"
};

// $FIXAAC_STREAMS, or the "streams" directory of the build tree, where the
// CTest fixture fixaac_make_streams puts the set.
std::string StreamDir();
// The message for a missing or unreadable set: how to make it.
std::string MissingStreamsHelp(const std::string& dir, const std::string& why);

bool ReadFile(const std::string& path, std::vector<uint8_t>* out);
// dir/manifest.txt; false with *error set when it is missing or malformed.
bool LoadManifest(const std::string& dir, std::vector<StreamInfo>* out, std::string* error);
// NAME.aac.blocks: bytes the frame driver consumes for each raw data block.
bool ReadBlockCounts(const std::string& path, std::vector<int32_t>* out);
// Interleaved 32-bit little-endian float PCM.
bool ReadFloatPcm(const std::string& path, std::vector<float>* out);

// tests/streams/pcm_hashes.txt: "file stream_md5 pcm_md5" lines, '#' comments.
struct PcmHash {
    std::string StreamMd5;
    std::string PcmMd5;
};
bool LoadPcmHashes(const std::string& path, std::map<std::string, PcmHash>* out, std::string* error);

// Decoding through AAC_DEC_Decode or AAC_DEC_Decode_Frame as a host does.
struct ExportDecode {
    std::vector<int16_t> Pcm;      // the counted PCM of every call, in order
    std::map<int, int> Results;    // result code -> number of calls that returned it
    int LastResult = 0;
    int Channels = 0;              // from the output record after the last call
    int SampleRate = 0;
    int Calls = 0;
    std::string Error;             // set when the host loop itself could not go on
};

// maxFrames bounds the frames one call can decode (the frames of the
// stream will do): the output block handed to each call has room for
// maxFrames + 1 stereo frames and not one sample more.
//
// AAC_DEC_Decode with chunks of chunkBytes (0: the whole stream in one call).
ExportDecode DecodeInChunks(const std::vector<uint8_t>& stream, size_t chunkBytes, int maxFrames);
// AAC_DEC_Decode with chunk sizes drawn from 1..maxChunk by a fixed generator.
ExportDecode DecodeInRandomChunks(const std::vector<uint8_t>& stream, uint32_t seed, size_t maxChunk,
                                  int maxFrames);
// AAC_DEC_Decode_Frame: the stream is offered in chunks of chunkBytes (0:
// whole); before each call AAC_DEC_GetSize is given sizeArg, or with sizeArg
// 0 the number of bytes offered plus the 4608 the call may hold staged, and
// the bytes a call reports in InputLeft are offered again. The output
// block is exactly the capacity AAC_DEC_GetSize reported.
ExportDecode DecodeThroughFrameCall(const std::vector<uint8_t>& stream, size_t chunkBytes, uint32_t sizeArg);

// What the frames of a stream used, read from the decoder state after each
// frame (the test streams carry one channel element per frame).
struct BlockStats {
    int Frames = 0;
    int EightShort = 0;
    int LongStart = 0;
    int LongStop = 0;
    int KbdShape = 0;        // frames with a channel using the KBD window
    int SineShape = 0;
    int MsMask1 = 0;         // common_window CPEs by ms_mask_present
    int MsMask2 = 0;
    int Intensity = 0;       // frames with intensity bands
    int Ms2Intensity = 0;    // ... in a CPE with ms_mask_present 2
    int Noise = 0;           // frames with noise substitution
    int Tns = 0;
    int Prediction = 0;      // frames with predictor_data_present
};

// The frame driver called directly on an exact-size copy of the stream, as
// the decode calls stage it when the whole stream fits: one call per raw
// data block while more than 8 bytes are left, with a PCM block of exactly
// channels x 1024 samples per call.
struct DirectDecode {
    std::vector<int16_t> Pcm;          // every frame, the first one included
    std::vector<int32_t> Consumed;     // bytes each successful call consumed
    int FailedCall = -1;               // index of the first failing call, or -1
    int FailCode = 0;
    int32_t LeftOver = 0;              // bytes left after the last call
    int SampleRate = 0;                // the handle's after the last successful call
    int Channels = 0;
    BlockStats Stats;
};
DirectDecode DecodeDirect(const std::vector<uint8_t>& stream, int channels);

// Float peer PCM to int16: round to nearest (halves away from zero), clip.
int16_t FloatToPcm16(float v);

}  // namespace teststreams

#endif  // FIXAAC_TESTS_SUPPORT_STREAMS_H

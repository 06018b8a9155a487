// How the GStreamer element hands an AAC stream to the library: every byte
// goes through AAC_DEC_Decode_Frame with a fixed output buffer whose size is
// recorded by AAC_DEC_GetSize, untaken input (InputLeft) is passed again, and
// the end of a stream is the library's end step (8 zero bytes). No call can
// write past the buffer, whatever the input holds. Free of GStreamer, so the
// element's GObject part stays a thin shell around it.
#ifndef FIXAAC_GST_STREAM_FEED_H
#define FIXAAC_GST_STREAM_FEED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_config.h"
#include "fixaac/fixaac.h"

namespace fixaac::gst {

// Most PCM bytes one frame writes: 2 channels x 1024 samples x 2 bytes.
constexpr int32_t kFrameBytes = 4096;
// Output buffer of one library call: 16 frames (64 KiB). A call stops with
// less than one frame of it left; frames still staged then come out in the
// next call.
constexpr int32_t kCallFrames = 16;
constexpr int32_t kCallBytes = kCallFrames * kFrameBytes;
// AAC_DEC_GetSize records (n / 13 + 1) * 2048 bytes; this n records exactly
// kCallBytes.
constexpr uint32_t kSizeArgument = (kCallBytes / 2048 - 1) * 13;
// Bytes handed to one call at most (the call's int32 count).
constexpr size_t kSliceBytes = 1 << 20;

// What the stream's caps say, before any byte is decoded.
struct StreamFormat {
    bool Raw = false;       // access units without transport; Config applies
    bool Framed = false;    // every input buffer is one whole frame (raw, or parsed ADTS)
    tool::AudioConfig Config;
    int Channels = 0;       // from the caps or the config, 0 when unknown
    int SampleRate = 0;     // Hz, 0 when unknown
};

// Channels of channel_configuration 1..7 (0 for 0, a program_config_element).
int ConfigChannels(int config);

// An explicit sampling rate (index 15) that is one of the table's becomes
// its index, so that an ADTS header can state it.
void NormalizeConfig(tool::AudioConfig* config);

// Why the library cannot decode a stream of this format, or "" when it may.
std::string RefusalReason(const StreamFormat& format);

struct StreamDecoder {
    AacDecHandle* Handle = nullptr;
    std::vector<int16_t> CallPcm;  // kCallBytes: the library's output buffer
    std::vector<uint8_t> Pcm;      // counted PCM gathered since the caller last took it
    int SampleRate = 0;            // of the last decoded frame, 0 before the first
    int Channels = 0;
    bool Fed = false;              // bytes handed over since the last reset
    bool Primed = false;           // the library's uncounted first frame is decoded
    int Decoded = 0;               // frames decoded (the uncounted one too) since last taken
    int Uncounted = 0;             // 1 when Decoded holds the uncounted first frame
    int Errors = 0;                // calls that stepped over bad data, since last taken
    int LastError = 0;             // result code of the last such call
};

// Creates the handle; false when the library has no memory for it.
bool OpenDecoder(StreamDecoder* dec);
void CloseDecoder(StreamDecoder* dec);
// Back to the state of a fresh handle: staged input, overlap history and
// the uncounted first frame start over (a seek, a discontinuity, the end of a
// stream). False when the library could not recreate the handle.
bool ResetDecoder(StreamDecoder* dec);

// Decodes `size` bytes of stream, appending the counted PCM to dec->Pcm.
void FeedBytes(StreamDecoder* dec, const uint8_t* data, size_t size);
// One access unit of a raw track: the ADTS header made from `config` is put
// in front of it. False, feeding nothing, when the unit cannot be expressed
// as an ADTS frame (too long for aac_frame_length).
bool FeedAccessUnit(StreamDecoder* dec, const tool::AudioConfig& config, const uint8_t* data,
                    size_t size);
// The end of the stream: the 8 zero bytes that let a last short block
// decode, repeated while calls still fill their buffer, then a reset so that
// the zero bytes never meet the next stream (Decoded survives it). Nothing
// when nothing was fed.
void Drain(StreamDecoder* dec);

// Native-endian PCM to S16LE in place (nothing on little-endian machines).
void PcmToLittleEndian(uint8_t* pcm, size_t bytes);

}  // namespace fixaac::gst

#endif  // FIXAAC_GST_STREAM_FEED_H

// The AudioSpecificConfig of an MP4 or Matroska track, and the 7-byte ADTS
// header that lets the decoder, which reads only ADTS and ADIF, take one
// access unit of such a track. Shared by the command-line tool's MP4 front
// end and the GStreamer element, so both hand the library the same bytes.
#ifndef FIXAAC_TOOLS_AUDIO_CONFIG_H
#define FIXAAC_TOOLS_AUDIO_CONFIG_H

#include <cstddef>
#include <cstdint>

namespace fixaac::tool {

struct AudioConfig {
    int ObjectType = 0;         // audioObjectType of the core (1 Main, 2 LC, 3 SSR, 4 LTP, ...)
    int SampleRateIndex = 0;    // sampling_frequency_index of the core, 0..12 (15: explicit rate)
    int SampleRate = 0;         // core rate in Hz
    int ChannelConfig = 0;      // channel_configuration, 0..15 (0: program_config_element)
    bool Sbr = false;           // SBR signalled (object type 5 or 29, or a sync extension)
    bool Ps = false;            // parametric stereo signalled (object type 29 or a sync extension)
    int ExtensionSampleRate = 0;  // SBR output rate in Hz, 0 when not signalled
};

// Reads an AudioSpecificConfig of `size` bytes. Returns false when the bytes
// end before the core's object type, rate and channel configuration are
// read, or when they hold an escape that no AAC stream uses; reads nothing
// past data + size.
bool ParseAudioSpecificConfig(const uint8_t* data, size_t size, AudioConfig* config);

// Writes the 7-byte ADTS header (no CRC, one raw data block) for an access
// unit of `payloadBytes` bytes. Returns false, writing nothing, when the
// config cannot be expressed in ADTS: object type outside 1..4, a rate
// without an index below 12 (an explicit rate, index 15, is written with the
// index of the same table rate), channel configuration 0 or above 7, or a
// frame longer than the 13-bit aac_frame_length.
bool WriteAdtsHeader(const AudioConfig& config, size_t payloadBytes, uint8_t header[7]);

// The sampling_frequency_index of the config's core rate: SampleRateIndex,
// or for an explicit rate (15) the index of the equal table rate; -1 when
// the table has no such rate.
int AdtsRateIndex(const AudioConfig& config);

}  // namespace fixaac::tool

#endif  // FIXAAC_TOOLS_AUDIO_CONFIG_H

/*
 * Turns an AudioSpecificConfig into an AudioConfig, and an AudioConfig into the ADTS header for
 * one access unit. ParseAudioSpecificConfig reads fields in bitstream order through ConfigBits,
 * whose position and overrun flag the read helpers share, so no read can be dropped or moved
 * without shifting all later ones. WriteAdtsHeader works from the parsed result and uses
 * AdtsRateIndex to find a table index for a rate that was given explicitly.
 */
#include "audio_config.h"

namespace fixaac::tool {
namespace {

// The position in the table is the sampling frequency index, so the order is fixed.
constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                            22050, 16000, 12000, 11025, 8000,  7350};

// MSB-first reader over the config bytes; a read past the end sets Overrun
// and yields zero bits.
struct ConfigBits {
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;  // in bits
    bool Overrun = false;
};

// Pos advances even past the end, so callers can read several fields and test Overrun once. The
// result holds 32 bits; the longest read here is 24.
uint32_t Read(ConfigBits* b, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t bit = 0;
        if (b->Pos < b->Size * 8) {
            // Bit 0 is the top bit of the first byte: position 5 gives byte 0, shift 2.
            bit = (b->Data[b->Pos >> 3] >> (7 - (b->Pos & 7))) & 1u;
        } else {
            b->Overrun = true;
        }
        ++b->Pos;
        v = (v << 1) | bit;
    }
    return v;
}

// Pos may lie beyond the end after an overrun, so the comparison keeps the unsigned subtraction
// from wrapping.
size_t BitsLeft(const ConfigBits& b) { return b.Pos < b.Size * 8 ? b.Size * 8 - b.Pos : 0; }

int ReadObjectType(ConfigBits* b) {
    int type = static_cast<int>(Read(b, 5));
    // 31 is an escape: six more bits give types 32 to 95.
    if (type == 31) type = 32 + static_cast<int>(Read(b, 6));
    return type;
}

// samplingFrequencyIndex with its 24-bit escape; false for the reserved 13, 14.
bool ReadRate(ConfigBits* b, int* index, int* rate) {
    *index = static_cast<int>(Read(b, 4));
    if (*index == 15) {
        *rate = static_cast<int>(Read(b, 24));
        return true;
    }
    // Returns with the rate untouched, so a caller's initial 0 remains.
    if (*index > 12) return false;
    *rate = kRates[*index];
    return true;
}

}  // namespace

// Example: bytes 12 10 split into 00010, 0100, 0010, which is type 2, index 4 (44100 Hz) and 2
// channels; the last three bits are the flags of the GASpecificConfig.
bool ParseAudioSpecificConfig(const uint8_t* data, size_t size, AudioConfig* config) {
    if (data == nullptr || config == nullptr) return false;
    ConfigBits b{data, size};
    // Filled locally and copied at the end, so a failed parse leaves the caller's config as it
    // was.
    AudioConfig c;
    c.ObjectType = ReadObjectType(&b);
    if (!ReadRate(&b, &c.SampleRateIndex, &c.SampleRate)) return false;
    c.ChannelConfig = static_cast<int>(Read(&b, 4));
    if (c.ObjectType == 5 || c.ObjectType == 29) {
        // Hierarchical signalling: the SBR rate, then the core's object type.
        c.Sbr = true;
        c.Ps = c.ObjectType == 29;
        int extIndex = 0;
        if (!ReadRate(&b, &extIndex, &c.ExtensionSampleRate)) return false;
        c.ObjectType = ReadObjectType(&b);
        if (c.ObjectType == 22) Read(&b, 4);  // extensionChannelConfiguration (ER BSAC)
    }
    // Only an overrun up to this point is fatal. The core fields are complete here, and a config
    // cut short later still parses.
    if (b.Overrun) return false;

    // GASpecificConfig of the AAC object types, then the backward-compatible
    // sync extension that signals SBR and PS without changing the core type.
    const int t = c.ObjectType;
    const bool ga = (t >= 1 && t <= 4) || t == 6 || t == 7 || t == 17 || (t >= 19 && t <= 23);
    // With channel configuration 0 a program config element of variable length follows. It is not
    // parsed, so the place of a sync extension would be unknown.
    if (ga && !c.Sbr && c.ChannelConfig != 0) {
        Read(&b, 1);                          // frameLengthFlag
        if (Read(&b, 1) != 0) Read(&b, 14);   // dependsOnCoreCoder, coreCoderDelay
        const uint32_t extensionFlag = Read(&b, 1);
        if (t == 6 || t == 20) Read(&b, 3);   // layerNr
        if (extensionFlag != 0) {
            if (t == 22) Read(&b, 16);        // numOfSubFrame, layer_length
            if (t == 17 || t == 19 || t == 20 || t == 23) Read(&b, 3);
            Read(&b, 1);                      // extensionFlag3
        }
        // 16 bits are the 11-bit sync word plus a 5-bit object type. Example: 13 90 56 E5 A0 has a
        // 22050 Hz stereo core; 56 E5 holds 0x2b7 and type 5, and A0 gives the present flag 1 and
        // index 4, so the extension rate is 44100 Hz.
        if (!b.Overrun && BitsLeft(b) >= 16 && Read(&b, 11) == 0x2b7) {
            if (ReadObjectType(&b) == 5 && Read(&b, 1) != 0) {
                c.Sbr = true;
                int extIndex = 0;
                // A reserved rate index here does not fail the parse: Sbr stays set and the
                // extension rate stays 0. The 12 bits are the second sync word and the PS flag.
                if (ReadRate(&b, &extIndex, &c.ExtensionSampleRate) && BitsLeft(b) >= 12 &&
                    Read(&b, 11) == 0x548) {
                    c.Ps = Read(&b, 1) != 0;
                }
            }
        }
    }
    *config = c;
    return true;
}

int AdtsRateIndex(const AudioConfig& config) {
    if (config.SampleRateIndex != 15) return config.SampleRateIndex;
    // Stops before index 12, so an explicit 7350 Hz gives -1, while a stored index 12 is returned
    // above and turned away by WriteAdtsHeader.
    for (int i = 0; i < 12; ++i)
        if (kRates[i] == config.SampleRate) return i;
    return -1;
}

// Example: type 2, index 4, 2 channels and a 364-byte payload give length 371 and the header FF F1
// 50 80 2E 7F FC.
bool WriteAdtsHeader(const AudioConfig& config, size_t payloadBytes, uint8_t header[7]) {
    if (config.ObjectType < 1 || config.ObjectType > 4) return false;
    const int rateIndex = AdtsRateIndex(config);
    if (rateIndex < 0 || rateIndex > 11) return false;
    if (config.ChannelConfig < 1 || config.ChannelConfig > 7) return false;
    // Comparing the payload, not the sum, means a huge size cannot wrap around before the test.
    if (payloadBytes > 8191 - 7) return false;
    const uint32_t length = static_cast<uint32_t>(payloadBytes) + 7;
    // The range check on the object type makes this 0 to 3, which fits the two profile bits.
    const uint32_t profile = static_cast<uint32_t>(config.ObjectType - 1);
    const uint32_t sfi = static_cast<uint32_t>(rateIndex);
    const uint32_t chan = static_cast<uint32_t>(config.ChannelConfig);
    header[0] = 0xFF;
    header[1] = 0xF1;  // ID 0 (MPEG-4), layer 0, protection_absent 1
    header[2] = static_cast<uint8_t>((profile << 6) | (sfi << 2) | (chan >> 2));
    header[3] = static_cast<uint8_t>(((chan & 3) << 6) | (length >> 11));
    header[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    header[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);  // buffer fullness 0x7FF
    header[6] = 0xFC;  // fullness low bits, number_of_raw_data_blocks_in_frame 0
    return true;
}

}  // namespace fixaac::tool

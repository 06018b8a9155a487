#include "stream_feed.h"

#include <algorithm>
#include <bit>

namespace fixaac::gst {
namespace {

constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                          24000, 22050, 16000, 12000, 11025, 8000};

// Result codes of a call that stepped over bad data.
bool IsDecodeError(int rc) {
    return rc == AAC_DEC_BAD_INPUT || rc == AAC_DEC_STREAM_ERROR || rc == AAC_DEC_DATA_DISCARDED;
}

// One AAC_DEC_Decode_Frame call on at most kSliceBytes of `data`; returns
// the input bytes it took and sets *filled when it stopped for lack of room
// (frames may then still be staged).
size_t DecodeCall(StreamDecoder* dec, const uint8_t* data, size_t size, bool* filled) {
    const int32_t n = static_cast<int32_t>(std::min(size, kSliceBytes));
    int32_t recorded = 0;
    AAC_DEC_GetSize(&dec->Handle, kSizeArgument, &recorded);
    PcmOutput out{};
    out.Buffer = dec->CallPcm.data();
    const int rc = AAC_DEC_Decode_Frame(dec->Handle, data, n, &out);
    dec->Fed = true;
    if (IsDecodeError(rc)) {
        ++dec->Errors;
        dec->LastError = rc;
    }
    const int32_t bytes = std::clamp(out.OutBytes, 0, kCallBytes);
    // The output record's Channels is written after every decoded frame, the
    // uncounted first one included, and stays 0 when the call decoded none.
    if (out.Channels > 0) {
        dec->Decoded += bytes / (out.Channels * 2048);
        if (!dec->Primed) {
            ++dec->Decoded;
            dec->Uncounted = 1;
        }
        dec->Primed = true;
    }
    if (bytes > 0) {
        const auto* pcm = reinterpret_cast<const uint8_t*>(dec->CallPcm.data());
        dec->Pcm.insert(dec->Pcm.end(), pcm, pcm + bytes);
        dec->SampleRate = out.SampleRate;
        dec->Channels = out.Channels;
    }
    *filled = bytes > kCallBytes - kFrameBytes;
    if (rc == AAC_DEC_NULL_ARGUMENT || rc == AAC_DEC_SIZE_NOT_SET) return static_cast<size_t>(n);
    return static_cast<size_t>(n - std::clamp(out.InputLeft, 0, n));
}

}  // namespace

int ConfigChannels(int config) {
    constexpr int kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    return config >= 0 && config < 8 ? kChannels[config] : 0;
}

void NormalizeConfig(tool::AudioConfig* config) {
    if (config->SampleRateIndex != 15) return;
    const auto* at = std::find(std::begin(kRates), std::end(kRates), config->SampleRate);
    if (at != std::end(kRates)) config->SampleRateIndex = static_cast<int>(at - std::begin(kRates));
}

std::string RefusalReason(const StreamFormat& format) {
    if (format.Raw) {
        const tool::AudioConfig& c = format.Config;
        if (c.ObjectType < 1 || c.ObjectType > 4)
            return "audio object type " + std::to_string(c.ObjectType) +
                   " is not AAC (fixaac decodes AAC LC)";
        if (c.ChannelConfig == 0)
            return "the channels are given by a program_config_element (channel configuration 0); "
                   "fixaac decodes channel configurations 1 (mono) and 2 (stereo)";
        if (c.SampleRateIndex > 11 && c.SampleRate != 7350)
            return "the sampling rate " + std::to_string(c.SampleRate) +
                   " Hz is not an AAC rate that fixaac decodes";
    }
    if (format.Channels > 2)
        return "the stream has " + std::to_string(format.Channels) +
               " channels; fixaac decodes mono and stereo only";
    if (format.SampleRate == 7350) return "fixaac does not decode the 7350 Hz sampling rate";
    if (format.SampleRate != 0 && std::find(std::begin(kRates), std::end(kRates),
                                            format.SampleRate) == std::end(kRates))
        return "the sampling rate " + std::to_string(format.SampleRate) +
               " Hz is not an AAC rate that fixaac decodes";
    return {};
}

bool OpenDecoder(StreamDecoder* dec) {
    dec->CallPcm.assign(kCallBytes / 2, 0);
    dec->Pcm.clear();
    dec->Pcm.reserve(2 * kCallBytes);
    dec->SampleRate = 0;
    dec->Channels = 0;
    dec->Fed = false;
    dec->Primed = false;
    dec->Decoded = 0;
    dec->Uncounted = 0;
    dec->Errors = 0;
    dec->LastError = 0;
    return AAC_DEC_Init(&dec->Handle) == AAC_DEC_OK;
}

void CloseDecoder(StreamDecoder* dec) {
    if (dec->Handle != nullptr) AAC_DEC_Cleanup(&dec->Handle);
    dec->Pcm.clear();
}

bool ResetDecoder(StreamDecoder* dec) {
    dec->Fed = false;
    dec->Primed = false;
    dec->Decoded = 0;
    dec->Uncounted = 0;
    if (dec->Handle == nullptr) return AAC_DEC_Init(&dec->Handle) == AAC_DEC_OK;
    return AAC_DEC_Reset(&dec->Handle) == AAC_DEC_OK;
}

void FeedBytes(StreamDecoder* dec, const uint8_t* data, size_t size) {
    if (dec->Handle == nullptr || data == nullptr) return;
    // Every call takes input or writes PCM; one that does neither (only a
    // full staging buffer could cause it) ends the loop instead of spinning.
    while (size > 0) {
        bool filled = false;
        const size_t before = dec->Pcm.size();
        const size_t taken = DecodeCall(dec, data, size, &filled);
        if (taken == 0 && dec->Pcm.size() == before) break;
        data += taken;
        size -= taken;
    }
}

bool FeedAccessUnit(StreamDecoder* dec, const tool::AudioConfig& config, const uint8_t* data,
                    size_t size) {
    uint8_t header[7];
    if (!tool::WriteAdtsHeader(config, size, header)) return false;
    FeedBytes(dec, header, sizeof header);
    FeedBytes(dec, data, size);
    return true;
}

void Drain(StreamDecoder* dec) {
    if (dec->Handle == nullptr || !dec->Fed) return;
    static constexpr uint8_t kEndStep[8] = {};
    // Each round decodes at most kCallFrames staged frames, and each frame
    // consumes at least one staged byte: the staging buffer (12288 bytes)
    // empties within this many rounds.
    for (int round = 0; round < 12288 / kCallFrames + 2; ++round) {
        bool filled = false;
        DecodeCall(dec, kEndStep, sizeof kEndStep, &filled);
        if (!filled) break;
    }
    const int decoded = dec->Decoded;  // for the caller, across the reset
    const int uncounted = dec->Uncounted;
    ResetDecoder(dec);
    dec->Decoded = decoded;
    dec->Uncounted = uncounted;
}

void PcmToLittleEndian(uint8_t* pcm, size_t bytes) {
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(pcm[i], pcm[i + 1]);
    } else {
        (void)pcm;
        (void)bytes;
    }
}

}  // namespace fixaac::gst

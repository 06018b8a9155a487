// Helpers of the robustness tests (damaged streams, buffer bounds, threads):
// the kept seed streams, ADTS frame spans, whole-stream decoding through the
// public calls with any chunking, and a seeded random source whose sequence
// is the same on every platform.
#ifndef FIXAAC_TESTS_SUPPORT_ROBUST_UTIL_H
#define FIXAAC_TESTS_SUPPORT_ROBUST_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixaac/fixaac.h"

namespace robust {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// The small encoded streams kept with the fuzzer's seeds (ffmpeg's AAC
// encoder, bit-exact flags): s44_stereo, m48_mono, m8_mono, s32_is (noise
// substitution off), s22_pns (noise substitution on), c6_51 (5.1 channels).
inline Bytes Seed(const std::string& name) {
    return ReadFile(std::string(FIXAAC_SOURCE_DIR) + "/tests/fuzz/seeds/" + name + ".aac");
}

struct Span {
    size_t Offset;
    size_t Length;
};

// The frames of a well-formed ADTS stream, found by walking aac_frame_length.
inline std::vector<Span> SplitAdts(const Bytes& s) {
    std::vector<Span> frames;
    size_t at = 0;
    while (at + 7 <= s.size() && s[at] == 0xFF && (s[at + 1] & 0xF0) == 0xF0) {
        const size_t len = (static_cast<size_t>(s[at + 3] & 3) << 11) | (static_cast<size_t>(s[at + 4]) << 3) |
                           (static_cast<size_t>(s[at + 5]) >> 5);
        if (len < 7 || at + len > s.size()) break;
        frames.push_back({at, len});
        at += len;
    }
    return frames;
}

inline int AdtsChannelConfig(const Bytes& s, const Span& f) {
    return ((s[f.Offset + 2] & 1) << 2) | (s[f.Offset + 3] >> 6);
}

inline Bytes Slice(const Bytes& s, size_t from, size_t to) {
    return Bytes(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to));
}

inline Bytes Concat(std::initializer_list<const Bytes*> parts) {
    Bytes out;
    for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

// The raw_data_blocks of a stream without CRC and with one block per frame,
// headers removed.
inline Bytes RawBlocks(const Bytes& s) {
    Bytes out;
    for (const Span& f : SplitAdts(s)) out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(f.Offset + 7),
                                                  s.begin() + static_cast<std::ptrdiff_t>(f.Offset + f.Length));
    return out;
}

struct Decoded {
    std::vector<int16_t> Pcm;     // the counted PCM of every call, one after another
    std::vector<int> Codes;       // result of every call
    std::vector<int32_t> Counted; // OutBytes of every call
    int Channels = 0;
    int SampleRate = 0;
};

// A per-thread scratch PCM buffer that only grows; never cleared, so that
// big buffers cost no page touching beyond what the decoder writes.
inline int16_t* Scratch(size_t samples) {
    thread_local std::unique_ptr<int16_t[]> buf;
    thread_local size_t have = 0;
    if (samples > have) {
        buf.reset(new int16_t[samples]);
        have = samples;
    }
    return buf.get();
}

// Room for any one AAC_DEC_Decode call with a chunk of n bytes: at most one
// frame per 4 staged bytes (the smallest raw data block, a silent SCE with
// END, is 4 bytes), plus the uncounted first frame.
inline size_t RoomSamples(size_t chunk) { return ((12288 + chunk) / 4 + 2) * 2048; }

// Decodes s through AAC_DEC_Decode in chunks of the given sizes, cycled
// (0 takes the whole rest). Uses and keeps h if given, else a fresh handle.
inline Decoded DecodeChunks(const Bytes& s, const std::vector<size_t>& chunks, AacDecHandle* h = nullptr) {
    Decoded d;
    AacDecHandle* own = nullptr;
    if (h == nullptr) {
        if (AAC_DEC_Init(&own) != AAC_DEC_OK) return d;
        h = own;
    }
    size_t at = 0;
    for (size_t i = 0; at < s.size(); ++i) {
        size_t n = chunks.empty() ? 0 : chunks[i % chunks.size()];
        if (n == 0 || n > s.size() - at) n = s.size() - at;
        PcmOutput out{};
        out.Buffer = Scratch(RoomSamples(n));
        const int rc = AAC_DEC_Decode(h, s.data() + at, static_cast<int32_t>(n), &out);
        d.Codes.push_back(rc);
        d.Counted.push_back(out.OutBytes);
        if (out.OutBytes > 0) {
            d.Pcm.insert(d.Pcm.end(), out.Buffer, out.Buffer + out.OutBytes / 2);
            d.Channels = out.Channels;
            d.SampleRate = out.SampleRate;
        }
        at += n;
    }
    if (own != nullptr) AAC_DEC_Cleanup(&own);
    return d;
}

inline Decoded DecodeWhole(const Bytes& s) { return DecodeChunks(s, {0}); }

// Decodes s through AAC_DEC_Decode_Frame, chunks cycled as above, telling
// AAC_DEC_GetSize the chunk size before every call and offering again the
// input a call did not take.
inline Decoded DecodeFrameCalls(const Bytes& s, const std::vector<size_t>& chunks, AacDecHandle* h = nullptr) {
    Decoded d;
    AacDecHandle* own = nullptr;
    if (h == nullptr) {
        if (AAC_DEC_Init(&own) != AAC_DEC_OK) return d;
        h = own;
    }
    size_t at = 0;
    for (size_t i = 0; at < s.size() && i < 1000000; ++i) {
        size_t n = chunks.empty() ? 0 : chunks[i % chunks.size()];
        if (n == 0 || n > s.size() - at) n = s.size() - at;
        int32_t size = 0;
        // Told at least 26 bytes, so that OutSize holds a counted frame
        // even for the smallest chunks.
        AAC_DEC_GetSize(&h, static_cast<uint32_t>(n < 26 ? 26 : n), &size);
        std::vector<int16_t> pcm(static_cast<size_t>(size) / 2);
        PcmOutput out{};
        out.Buffer = pcm.data();
        const int rc = AAC_DEC_Decode_Frame(h, s.data() + at, static_cast<int32_t>(n), &out);
        d.Codes.push_back(rc);
        d.Counted.push_back(out.OutBytes);
        if (out.OutBytes > 0) {
            d.Pcm.insert(d.Pcm.end(), pcm.begin(), pcm.begin() + out.OutBytes / 2);
            d.Channels = out.Channels;
            d.SampleRate = out.SampleRate;
        }
        at += n - static_cast<size_t>(out.InputLeft);
    }
    if (own != nullptr) AAC_DEC_Cleanup(&own);
    return d;
}

// True if the last `samples` values of a and b agree (and both have them).
inline bool TailsEqual(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t samples) {
    if (a.size() < samples || b.size() < samples) return false;
    for (size_t i = 1; i <= samples; ++i)
        if (a[a.size() - i] != b[b.size() - i]) return false;
    return true;
}

// Fixed-seed random numbers: std::mt19937's sequence is the same on every
// platform (the library's distributions are not, so none is used).
struct Random {
    std::mt19937 Engine;
    explicit Random(uint32_t seed) : Engine(seed) {}
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Engine() % n); }
};

}  // namespace robust

#endif  // FIXAAC_TESTS_SUPPORT_ROBUST_UTIL_H

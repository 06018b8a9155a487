// Streams of tiny frames, made from the builders: digital silence (channel
// elements without a coded band), 8-byte frames (a header and an END
// element), multi-block ADTS frames whose last blocks are 1 byte, ADIF
// streams whose blocks hold only END, and real frames of a project stream
// with such tiny frames between them. They are where an output capacity or
// a short last block runs out first.
#ifndef FIXAAC_TESTS_SUPPORT_TINY_STREAMS_H
#define FIXAAC_TESTS_SUPPORT_TINY_STREAMS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/adif_builder.h"
#include "support/adts_builder.h"
#include "support/robust_util.h"

namespace tiny {

using Bytes = std::vector<uint8_t>;

// The END element alone: 3 bits and the byte alignment.
inline Bytes EndBlock() { return Bytes{0xE0}; }

// A silent channel element and END (4 bytes mono, 7 stereo).
inline Bytes SilenceBlock(int channels) {
    BitWriter w;
    if (channels == 2) adts::PutSilentCpe(&w); else adts::PutSilentSce(&w);
    adts::PutEnd(&w);
    return w.Bytes;
}

// One ADTS frame holding the given raw blocks.
inline Bytes AdtsFrame(int channels, int rateIndex, const std::vector<Bytes>& blocks) {
    adts::HeaderFields f;
    f.ChannelConfig = channels;
    f.RateIndex = rateIndex;
    f.RawBlocks = static_cast<int>(blocks.size());
    Bytes payload;
    for (const Bytes& b : blocks) payload.insert(payload.end(), b.begin(), b.end());
    Bytes out = adts::Header(f, static_cast<int>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// `frames` frames of `blocks` blocks each: a silent block first, then END
// blocks, so that every frame ends in a 1-byte block.
inline Bytes Adts(int channels, int blocks, int frames, bool silence = true) {
    Bytes s;
    for (int i = 0; i < frames; ++i) {
        std::vector<Bytes> b;
        for (int k = 0; k < blocks; ++k) b.push_back(k == 0 && silence ? SilenceBlock(channels) : EndBlock());
        const Bytes f = AdtsFrame(channels, 4, b);
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

// An ADIF stream (one PCE, 44.1 kHz) of `blocks` blocks: silent blocks with
// END-only ones between them, the last one END only.
inline Bytes Adif(int channels, int blocks, int rateIndex = 4) {
    adif::PceSpec p;
    p.RateIndex = rateIndex;
    p.Front = 1;
    p.FrontCpe = channels == 2 ? 1 : 0;
    Bytes s = adif::AdifHeader({p});
    for (int i = 0; i < blocks; ++i) {
        const Bytes b = i % 3 == 0 && i + 1 < blocks ? SilenceBlock(channels) : EndBlock();
        s.insert(s.end(), b.begin(), b.end());
    }
    return s;
}

// The frames of a single-block ADTS stream with `every`-th frame followed
// by `count` 8-byte frames of the same header fields.
inline Bytes WithTinyFramesBetween(const Bytes& s, int every, int count) {
    Bytes out;
    int k = 0;
    for (const robust::Span& f : robust::SplitAdts(s)) {
        out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(f.Offset),
                   s.begin() + static_cast<std::ptrdiff_t>(f.Offset + f.Length));
        if (++k % every != 0) continue;
        Bytes end(s.begin() + static_cast<std::ptrdiff_t>(f.Offset),
                  s.begin() + static_cast<std::ptrdiff_t>(f.Offset + 7));
        end[1] |= 1;        // protection_absent: no CRC
        end[3] = static_cast<uint8_t>((end[3] & 0xFC) | 0);  // aac_frame_length 8
        end[4] = 1;
        end[5] = static_cast<uint8_t>((end[5] & 0x1F));
        end[6] &= 0xFC;     // one raw block
        end.push_back(0xE0);
        for (int i = 0; i < count; ++i) out.insert(out.end(), end.begin(), end.end());
    }
    return out;
}

// A single-block ADIF stream from the raw blocks of an ADTS stream, with an
// END-only block after every `every`-th and at the end.
inline Bytes AdifFromAdts(const Bytes& s, int channels, int rateIndex, int every) {
    adif::PceSpec p;
    p.RateIndex = rateIndex;
    p.Front = 1;
    p.FrontCpe = channels == 2 ? 1 : 0;
    Bytes out = adif::AdifHeader({p});
    int k = 0;
    for (const robust::Span& f : robust::SplitAdts(s)) {
        out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(f.Offset + 7),
                   s.begin() + static_cast<std::ptrdiff_t>(f.Offset + f.Length));
        if (++k % every == 0) out.push_back(0xE0);
    }
    out.push_back(0xE0);
    return out;
}

struct Named {
    std::string Name;
    Bytes Stream;
    bool MultiBlockAdts;  // whole even without the end step
};

// The tiny streams of the host contract tests.
inline std::vector<Named> All() {
    std::vector<Named> v;
    v.push_back({"silence stereo", Adts(2, 1, 300), false});
    v.push_back({"silence mono", Adts(1, 1, 300), false});
    v.push_back({"8-byte frames stereo", Adts(2, 1, 300, false), false});
    v.push_back({"8-byte frames mono", Adts(1, 1, 300, false), false});
    for (int blocks = 2; blocks <= 4; ++blocks) {
        v.push_back({std::to_string(blocks) + "-block stereo", Adts(2, blocks, 120), true});
        v.push_back({std::to_string(blocks) + "-block mono", Adts(1, blocks, 120), true});
        v.push_back({std::to_string(blocks) + "-block END-only stereo", Adts(2, blocks, 120, false), true});
    }
    v.push_back({"ADIF stereo", Adif(2, 400), false});
    v.push_back({"ADIF mono", Adif(1, 400), false});
    const Bytes s44 = robust::Seed("s44_stereo");
    const Bytes m8 = robust::Seed("m8_mono");
    v.push_back({"s44_stereo with 8-byte frames", WithTinyFramesBetween(s44, 3, 5), false});
    v.push_back({"m8_mono with 8-byte frames", WithTinyFramesBetween(m8, 2, 7), false});
    v.push_back({"s44_stereo as ADIF with END blocks", AdifFromAdts(s44, 2, 4, 2), false});
    v.push_back({"m8_mono as ADIF with END blocks", AdifFromAdts(m8, 1, 11, 1), false});
    return v;
}

}  // namespace tiny

#endif  // FIXAAC_TESTS_SUPPORT_TINY_STREAMS_H

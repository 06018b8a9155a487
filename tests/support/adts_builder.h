// Hand-made ADTS frames for tests of the stream calls and the driver:
// silent channel elements (max_sfb 0) wrapped in headers with every field
// under the test's control.
#ifndef FIXAAC_TESTS_SUPPORT_ADTS_BUILDER_H
#define FIXAAC_TESTS_SUPPORT_ADTS_BUILDER_H

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"

namespace adts {

struct HeaderFields {
    int Profile = 1;
    int RateIndex = 4;  // 44100 Hz
    int ChannelConfig = 2;
    int Layer = 0;
    bool Crc = false;
    int RawBlocks = 1;
    int FrameLength = -1;  // -1: the real length
};

// A long-window individual_channel_stream with no coded band.
inline void PutSilentIcs(BitWriter* w, bool withIcsInfo = true) {
    w->Put(100, 8);  // global_gain
    if (withIcsInfo) {
        w->Put(0, 1);  // ics_reserved_bit
        w->Put(0, 2);  // ONLY_LONG_SEQUENCE
        w->Put(0, 1);  // sine window
        w->Put(0, 6);  // max_sfb
        w->Put(0, 1);  // predictor_data_present
    }
    w->Put(0, 1);  // pulse_data_present
    w->Put(0, 1);  // tns_data_present
    w->Put(0, 1);  // gain_control_data_present
}

inline void PutSilentSce(BitWriter* w, int tag = 0) {
    w->Put(0, 3);
    w->Put(static_cast<uint32_t>(tag), 4);
    PutSilentIcs(w);
}

inline void PutSilentCpe(BitWriter* w) {
    w->Put(1, 3);
    w->Put(0, 4);
    w->Put(0, 1);  // common_window 0
    PutSilentIcs(w);
    PutSilentIcs(w);
}

inline void PutSilentLfe(BitWriter* w) {
    w->Put(3, 3);
    w->Put(0, 4);
    PutSilentIcs(w);
}

// A fill element with `bytes` payload bytes (at most 14).
inline void PutFill(BitWriter* w, int bytes) {
    w->Put(6, 3);
    w->Put(static_cast<uint32_t>(bytes), 4);
    for (int i = 0; i < bytes; ++i) w->Put(0xA5, 8);
}

inline void PutEnd(BitWriter* w) {
    w->Put(7, 3);
    w->Align();
}

// One raw_data_block with the silent elements a stream of `channels` needs,
// padded by a fill element to more than 8 bytes: the decode calls leave a
// shorter tail staged.
inline std::vector<uint8_t> SilentBlock(int channels) {
    BitWriter w;
    if (channels == 2) PutSilentCpe(&w); else PutSilentSce(&w);
    PutFill(&w, 4);
    PutEnd(&w);
    return w.Bytes;
}

inline std::vector<uint8_t> Header(const HeaderFields& f, int payloadBytes) {
    const int headerBytes = f.Crc ? 9 : 7;
    const int length = f.FrameLength >= 0 ? f.FrameLength : headerBytes + payloadBytes;
    BitWriter w;
    w.Put(0xFFF, 12);
    w.Put(0, 1);  // ID
    w.Put(static_cast<uint32_t>(f.Layer), 2);
    w.Put(f.Crc ? 0 : 1, 1);
    w.Put(static_cast<uint32_t>(f.Profile), 2);
    w.Put(static_cast<uint32_t>(f.RateIndex), 4);
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(f.ChannelConfig), 3);
    w.Put(0, 4);
    w.Put(static_cast<uint32_t>(length), 13);
    w.Put(0x7FF, 11);
    w.Put(static_cast<uint32_t>(f.RawBlocks - 1), 2);
    if (f.Crc) w.Put(0x1234, 16);
    return w.Bytes;
}

// A whole frame: header plus RawBlocks copies of the payload.
inline std::vector<uint8_t> Frame(const HeaderFields& f, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> payload;
    for (int i = 0; i < f.RawBlocks; ++i) payload.insert(payload.end(), block.begin(), block.end());
    std::vector<uint8_t> out = Header(f, static_cast<int>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::vector<uint8_t> SilentFrame(int channels, bool crc = false) {
    HeaderFields f;
    f.ChannelConfig = channels;
    f.Crc = crc;
    return Frame(f, SilentBlock(channels));
}

inline void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes, int times = 1) {
    for (int i = 0; i < times; ++i) to->insert(to->end(), bytes.begin(), bytes.end());
}

}  // namespace adts

#endif  // FIXAAC_TESTS_SUPPORT_ADTS_BUILDER_H

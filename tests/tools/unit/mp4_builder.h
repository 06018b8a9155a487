// Builds small MP4 files box by box for the reader's tests and the replay of
// its fuzz seeds.
#ifndef FIXAAC_TESTS_TOOLS_MP4_BUILDER_H
#define FIXAAC_TESTS_TOOLS_MP4_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mp4test {

using Bytes = std::vector<uint8_t>;

// Appends the low bytes * 8 bits of v, most significant byte first, as MP4 fields are stored.
// Put(&b, 0x200, 4) adds 00 00 02 00, and higher bits that do not fit are dropped silently.
inline void Put(Bytes* b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline Bytes U32(uint64_t v) { Bytes b; Put(&b, v, 4); return b; }
inline Bytes U64(uint64_t v) { Bytes b; Put(&b, v, 8); return b; }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The size field counts its own 8-byte header, so a payload of 10 bytes gives size 18. The type
// must have at least four characters.
inline Bytes Box(const char* type, const Bytes& payload) {
    Bytes b = U32(8 + payload.size());
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// The version takes the top byte and the flags the low 24 bits, so flags above 0xFFFFFF would
// spill into the version.
inline Bytes FullBox(const char* type, uint32_t version, uint32_t flags, const Bytes& payload) {
    return Box(type, Cat({U32((version << 24) | flags), payload}));
}
// A box with a 64-bit size field (size 1).
inline Bytes LargeBox(const char* type, const Bytes& payload) {
    Bytes b = U32(1);
    b.insert(b.end(), type, type + 4);
    Put(&b, 16 + payload.size(), 8);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Nested descriptors with one-byte lengths, built from the inside out because each length counts
// what it encloses. A two-byte asc gives lengths 2, 17 and 22. The outermost is asc.size() + 20
// and has to stay below 128, as the top bit of a length byte means that another follows.
inline Bytes Esds(const Bytes& asc) {
    Bytes dsi = {0x05, static_cast<uint8_t>(asc.size())};
    dsi.insert(dsi.end(), asc.begin(), asc.end());
    const Bytes dcd = Cat({Bytes{0x04, static_cast<uint8_t>(13 + dsi.size()), 0x40, 0x15},
                           Bytes(11, 0), dsi});
    Bytes es = {0x03, static_cast<uint8_t>(3 + dcd.size()), 0x00, 0x01, 0x00};
    es.insert(es.end(), dcd.begin(), dcd.end());
    return FullBox("esds", 0, 0, es);
}

inline Bytes Mp4a(const Bytes& asc, int channels = 2, int rate = 44100) {
    Bytes counts;
    Put(&counts, static_cast<uint64_t>(channels), 2);
    Put(&counts, 16, 2);
    Put(&counts, 0, 4);
    // The rate is 16.16 fixed point, so rates from 65536 up would lose their high bits.
    Put(&counts, static_cast<uint64_t>(rate) << 16, 4);
    // reserved, data_reference_index 1, version, revision, vendor
    return Box("mp4a", Cat({Bytes(6, 0), Bytes{0, 1}, Bytes(8, 0), counts, Esds(asc)}));
}

// A trak of a sound track with the given stbl tables after its stsd.
inline Bytes Trak(uint32_t id, const Bytes& tables, const Bytes& edts = {},
                  const char* handler = "soun", const Bytes& asc = {0x12, 0x10}) {
    const Bytes tkhd = FullBox("tkhd", 0, 3, Cat({U32(0), U32(0), U32(id), Bytes(68, 0)}));
    const Bytes mdhd = FullBox("mdhd", 0, 0, Cat({U32(0), U32(0), U32(44100), U32(0), U32(0)}));
    const Bytes hdlrPayload = Cat({U32(0), Bytes(handler, handler + 4), Bytes(13, 0)});
    const Bytes stsd = FullBox("stsd", 0, 0, Cat({U32(1), Mp4a(asc)}));
    const Bytes stbl = Box("stbl", Cat({stsd, tables}));
    const Bytes mdia = Box("mdia", Cat({mdhd, FullBox("hdlr", 0, 0, hdlrPayload),
                                        Box("minf", stbl)}));
    // An empty edts adds no bytes, which leaves a track without an edit list.
    return Box("trak", Cat({tkhd, edts, mdia}));
}

inline Bytes Moov(const Bytes& children) {
    const Bytes mvhd = FullBox("mvhd", 0, 0, Cat({U32(0), U32(0), U32(1000), U32(0), Bytes(80, 0)}));
    return Box("moov", Cat({mvhd, children}));
}

inline Bytes Ftyp() { return Box("ftyp", Cat({Bytes{'i', 's', 'o', 'm'}, U32(0x200)})); }

}  // namespace mp4test

#endif  // FIXAAC_TESTS_TOOLS_MP4_BUILDER_H

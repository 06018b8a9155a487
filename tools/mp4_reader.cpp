/*
 * Finds the sound track of an MP4 held in memory and lists where its samples lie, without copying
 * sample data. ReadMp4 walks the nested boxes twice: the first walk fills a Track per trak and
 * notes the fragment defaults, then one track is picked and its sample table expanded, and the
 * second walk appends samples from movie fragments. That order matters, because fragments need the
 * track id and defaults found in moov. Ctx carries the input and error text through the calls, and
 * Cursor does the field reads. Data cut off at the end of the file is counted in SamplesPastEnd
 * rather than treated as an error.
 */
#include "mp4_reader.h"

#include <cstring>

namespace fixaac::tool {
namespace {

// Packs the four characters big-endian, so the result compares directly with a type read by
// Cursor::U32: Fcc("moov") is 0x6D6F6F76. The array reference of length 5 (four characters and the
// terminator) makes a literal of another length fail to compile.
constexpr uint32_t Fcc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// tfhd flags
constexpr uint32_t kTfhdBaseDataOffset = 0x000001;
// The optional tfhd fields lie in the box in the order of these bits, so ReadTraf has to consume
// even those it has no use for.
constexpr uint32_t kTfhdSampleDescription = 0x000002;
constexpr uint32_t kTfhdDefaultDuration = 0x000008;
constexpr uint32_t kTfhdDefaultSize = 0x000010;
constexpr uint32_t kTfhdDefaultFlags = 0x000020;
// Marks no field in the box; it only affects which base offset ReadTraf picks when no explicit one
// is given.
constexpr uint32_t kTfhdDefaultBaseIsMoof = 0x020000;
// trun flags
constexpr uint32_t kTrunDataOffset = 0x000001;
// This field occurs once, ahead of the sample records.
constexpr uint32_t kTrunFirstSampleFlags = 0x000004;
// From here on each bit adds a 4-byte field to every sample record of the trun, in the order of
// the bits.
constexpr uint32_t kTrunDuration = 0x000100;
constexpr uint32_t kTrunSize = 0x000200;
constexpr uint32_t kTrunFlags = 0x000400;
constexpr uint32_t kTrunCompositionOffset = 0x000800;

// A box: its type and the byte ranges of the whole box and of its payload.
struct Box {
    uint32_t Type = 0;
    uint64_t Start = 0;
    uint64_t Payload = 0;  // first payload byte
    uint64_t End = 0;      // one past the last byte
};

// Bounds-checked big-endian reads over [Pos, End) of the file; a read past
// End clears Ok and yields 0, so a parser can read a whole record and test
// Ok once.
struct Cursor {
    // Borrowed pointer to the start of the whole file, so Pos and End are absolute file offsets.
    // Whoever builds a Cursor must keep Pos <= End and End within the file: the checks compute End
    // - Pos unsigned and know no other limit.
    const uint8_t* Data;
    uint64_t Pos;
    uint64_t End;
    bool Ok = true;

    uint64_t Read(int bytes) {
        // Ok is sticky: after one failed read the later ones fail too, even if they would fit, so
        // fields behind a gap are not taken from the wrong place. Pos stays put on failure, which
        // is why loops test Ok as well as Left().
        if (!Ok || End - Pos < static_cast<uint64_t>(bytes)) {
            Ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | Data[Pos + static_cast<uint64_t>(i)];
        Pos += static_cast<uint64_t>(bytes);
        return v;
    }
    uint32_t U8() { return static_cast<uint32_t>(Read(1)); }
    uint32_t U16() { return static_cast<uint32_t>(Read(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
    uint64_t U64() { return Read(8); }
    void Skip(uint64_t bytes) {
        // Compares against the remaining length instead of adding to Pos, since a huge length from
        // the file could wrap the sum.
        if (!Ok || End - Pos < bytes) {
            Ok = false;
            return;
        }
        Pos += bytes;
    }
    uint64_t Left() const { return End - Pos; }
};

// Input and error sink shared by all the parsing functions. It owns nothing; the buffer and the
// string belong to the caller of ReadMp4.
struct Ctx {
    const uint8_t* Data;
    uint64_t Size;
    std::string* Error;

    bool Fail(const std::string& why) const {
        // Keeps the first message only, so the most specific cause survives while the failure
        // travels outwards. This relies on ReadMp4 clearing the string before it parses.
        if (Error != nullptr && Error->empty()) *Error = why;
        // Returning false lets a parser report and leave in one statement, "return c.Fail(...)".
        return false;
    }
};

Cursor PayloadOf(const Ctx& c, const Box& b) { return Cursor{c.Data, b.Payload, b.End}; }

// Reads the box header at *pos inside [*pos, end). Returns 1 with *box and
// *pos moved past the box, 0 when fewer than 8 bytes are left (the end, or
// padding some writers leave), -1 on a malformed header. A top-level box
// that runs past the file (a cut download) is clipped to it; inside another
// box that is an error.
int NextBox(const Ctx& c, uint64_t* pos, uint64_t end, bool topLevel, Box* box) {
    if (*pos >= end || end - *pos < 8) return 0;
    Cursor h{c.Data, *pos, end};
    // Held in 64 bits because a size of 1 is replaced below by the 64-bit size that follows the
    // type.
    uint64_t size = h.U32();
    const uint32_t type = h.U32();
    uint64_t header = 8;
    if (size == 1) {
        if (end - *pos < 16) {
            c.Fail("the 64-bit size of box '" + FourCcText(type) + "' is cut off");
            return -1;
        }
        size = h.U64();
        header = 16;
    } else if (size == 0) {
        size = end - *pos;  // runs to the end of the file or of its parent
    }
    // Besides rejecting nonsense, this guarantees that Payload <= End and that *pos moves on by at
    // least 8 bytes, so a walk over boxes must end. With a 64-bit size the header is 16 bytes, so
    // a stated size of 12 fails here although it would pass for a short header.
    if (size < header) {
        c.Fail("box '" + FourCcText(type) + "' has size " + std::to_string(size) +
               ", less than its header");
        return -1;
    }
    // Written as a subtraction because *pos + size could overflow with a 64-bit size. After this
    // step the box lies within [*pos, end), which is what makes PayloadOf cursors stay inside the
    // file.
    if (size > end - *pos) {
        if (!topLevel) {
            c.Fail("box '" + FourCcText(type) + "' ends past its parent box");
            return -1;
        }
        size = end - *pos;
    }
    box->Type = type;
    box->Start = *pos;
    box->Payload = *pos + header;
    box->End = *pos + size;
    *pos = box->End;
    return 1;
}

// Calls visit(box) for every child box of [begin, end); stops at the first
// malformed header or when visit returns false.
template <typename Visit>
bool ForEachBox(const Ctx& c, uint64_t begin, uint64_t end, bool topLevel, Visit visit) {
    uint64_t pos = begin;
    Box b;
    for (;;) {
        const int r = NextBox(c, &pos, end, topLevel, &b);
        if (r < 0) return false;
        // Reaching the end is success, and so are up to 7 leftover bytes, which cannot hold a
        // header.
        if (r == 0) return true;
        // A false from visit counts as failure of the whole walk, so a visitor that merely ignores
        // a box has to return true.
        if (!visit(b)) return false;
    }
}

// Version and flags of a full box; false when the payload is shorter.
bool FullBoxHeader(Cursor* cur, uint32_t* version, uint32_t* flags) {
    // A failed read gives version 0 and flags 0. Callers may therefore ignore the result and test
    // Ok once, after the fields that follow.
    const uint32_t v = cur->U32();
    *version = v >> 24;
    *flags = v & 0xFFFFFF;
    return cur->Ok;
}

// Ranges of the sample table boxes, noted while walking stbl and expanded later. The boxes depend
// on one another but may come in any order, and only the picked track needs expanding.
struct TableBoxes {
    Box Stsz, Stz2, Stsc, Stco, Co64;
    bool HaveStsz = false, HaveStz2 = false, HaveStsc = false, HaveStco = false, HaveCo64 = false;
};

// What the reader gathers about one trak before it picks the audio track.
struct Track {
    uint32_t Id = 0;
    uint32_t Handler = 0;
    uint32_t MediaTimescale = 0;
    uint64_t MediaDuration = 0;
    Mp4Edit Edit;
    uint32_t Format = 0;
    int Oti = 0;
    // Set only after ParseAudioSpecificConfig has accepted the bytes; until then Config holds its
    // defaults.
    bool HaveConfig = false;
    AudioConfig Config;
    int EntryChannels = 0;
    int EntrySampleRate = 0;
    TableBoxes Tables;
};

// Per-track fallback values from a trex box in moov. SampleSize applies when neither tfhd nor trun
// states a size.
struct TrackDefaults {
    uint32_t TrackId = 0;
    uint32_t SampleSize = 0;
};

// Length field of an MPEG-4 descriptor: up to four bytes of 7 bits each.
bool DescriptorLength(Cursor* cur, uint64_t* length) {
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t b = cur->U8();
        if (!cur->Ok) return false;
        // The high bit of each byte says that another follows, the low seven carry the value, most
        // significant first: 0x81 0x05 gives (1 << 7) | 5 = 133. A fourth byte ends the length
        // whatever its high bit says.
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            *length = v;
            return true;
        }
    }
    *length = v;
    return true;
}

// DecoderConfigDescriptor: objectTypeIndication, then (after 12 bytes of
// buffer and bit rates) the DecoderSpecificInfo holding the config.
void ReadDecoderConfig(Cursor cur, Track* t) {
    // The cursor is a copy whose End is the end of this descriptor, so nothing here can read into
    // the next one or move the caller's position.
    t->Oti = static_cast<int>(cur.U8());
    cur.Skip(12);
    while (cur.Ok && cur.Left() >= 2) {
        const uint32_t tag = cur.U8();
        uint64_t length = 0;
        // The length is checked before use because the parser below gets a raw pointer and a size,
        // outside the protection of Cursor.
        if (!DescriptorLength(&cur, &length) || length > cur.Left()) return;
        if (tag == 0x05) {
            AudioConfig config;
            // A config that does not parse raises no error; HaveConfig simply stays false and the
            // rest of the file is still read.
            if (ParseAudioSpecificConfig(cur.Data + cur.Pos, static_cast<size_t>(length), &config)) {
                t->Config = config;
                t->HaveConfig = true;
            }
            return;
        }
        cur.Skip(length);
    }
}

void ReadEsds(const Ctx& c, const Box& esds, Track* t) {
    Cursor cur = PayloadOf(c, esds);
    uint32_t version = 0, flags = 0;
    // A short or odd esds is not fatal: the function returns quietly and leaves the track without
    // a config.
    if (!FullBoxHeader(&cur, &version, &flags)) return;
    while (cur.Ok && cur.Left() >= 2) {
        const uint32_t tag = cur.U8();
        uint64_t length = 0;
        if (!DescriptorLength(&cur, &length) || length > cur.Left()) return;
        // Limits the contents of this descriptor to its own length, so that a wrong field inside
        // cannot run into what follows.
        Cursor inner{cur.Data, cur.Pos, cur.Pos + length};
        if (tag == 0x03) {  // ES_Descriptor
            inner.Skip(2);  // ES_ID
            const uint32_t esFlags = inner.U8();
            // Each of the three optional fields must be skipped exactly when its flag is set,
            // otherwise the next tag would be read from the middle of a field.
            if (esFlags & 0x80) inner.Skip(2);               // dependsOn_ES_ID
            if (esFlags & 0x40) inner.Skip(inner.U8());      // URL
            if (esFlags & 0x20) inner.Skip(2);               // OCR_ES_Id
            // Descends by replacing the cursor instead of recursing. The loop then ends at the end
            // of the ES_Descriptor, and whatever follows it in the box is not looked at.
            cur = inner;  // its sub-descriptors follow
            continue;
        }
        if (tag == 0x04) {
            ReadDecoderConfig(inner, t);
            return;
        }
        cur.Skip(length);
    }
}

// The first sample entry of stsd: the format, and for an audio entry its
// channel count, rate and esds (directly inside, or in a QuickTime 'wave').
bool ReadStsd(const Ctx& c, const Box& stsd, Track* t) {
    Cursor cur = PayloadOf(c, stsd);
    uint32_t version = 0, flags = 0;
    if (!FullBoxHeader(&cur, &version, &flags)) return c.Fail("the 'stsd' box is cut off");
    const uint32_t count = cur.U32();
    // An empty stsd is accepted; Format stays 0 and no config is found.
    if (!cur.Ok || count == 0) return true;
    Box entry;
    uint64_t pos = cur.Pos;
    const int r = NextBox(c, &pos, stsd.End, false, &entry);
    if (r < 0) return false;
    if (r == 0) return true;
    t->Format = entry.Type;
    Cursor e = PayloadOf(c, entry);
    e.Skip(8);                           // reserved, data_reference_index
    const uint32_t soundVersion = e.U16();
    e.Skip(6);                           // revision, vendor
    t->EntryChannels = static_cast<int>(e.U16());
    e.Skip(6);                           // sample size, compression id, packet size
    // The rate is stored as 16.16 fixed point, so the shift keeps the whole hertz: 0xAC440000
    // gives 44100.
    t->EntrySampleRate = static_cast<int>(e.U32() >> 16);
    // The extra fields of these versions stand between the common part and the child boxes;
    // without the skip their bytes would be taken for a box header.
    if (soundVersion == 1) e.Skip(16);   // QuickTime: samples per packet and so on
    if (soundVersion == 2) e.Skip(36);
    if (!e.Ok) return true;              // not an audio entry we can read; no config
    return ForEachBox(c, e.Pos, entry.End, false, [&](const Box& b) {
        if (b.Type == Fcc("esds")) {
            ReadEsds(c, b, t);
        } else if (b.Type == Fcc("wave")) {
            return ForEachBox(c, b.Payload, b.End, false, [&](const Box& w) {
                if (w.Type == Fcc("esds")) ReadEsds(c, w, t);
                return true;
            });
        }
        return true;
    });
}

// Serves both mvhd and mdhd, which begin alike: two time stamps, the timescale, then the duration.
// Version 1 widens the time stamps and the duration to 64 bits, hence a skip of 16 bytes instead
// of 8, while the timescale stays at 32.
bool ReadMediaHeader(const Ctx& c, const Box& b, uint32_t* timescale, uint64_t* duration) {
    Cursor cur = PayloadOf(c, b);
    uint32_t version = 0, flags = 0;
    FullBoxHeader(&cur, &version, &flags);
    if (version == 1) {
        cur.Skip(16);
        *timescale = cur.U32();
        *duration = cur.U64();
    } else {
        cur.Skip(8);
        *timescale = cur.U32();
        *duration = cur.U32();
    }
    if (!cur.Ok) return c.Fail("the '" + FourCcText(b.Type) + "' box is cut off");
    return true;
}

bool ReadEditList(const Ctx& c, const Box& elst, Mp4Edit* edit) {
    Cursor cur = PayloadOf(c, elst);
    uint32_t version = 0, flags = 0;
    FullBoxHeader(&cur, &version, &flags);
    const uint64_t count = cur.U32();
    // Duration, media time and a 4-byte rate: 8 + 8 + 4 = 20 bytes in version 1, 4 + 4 + 4 = 12
    // otherwise.
    const uint64_t entryBytes = version == 1 ? 20 : 12;
    // Once this holds, the reads in the loop cannot fail, so the loop does not test Ok.
    if (!cur.Ok || count > cur.Left() / entryBytes)
        return c.Fail("the 'elst' box is shorter than its " + std::to_string(count) + " entries");
    *edit = Mp4Edit{};
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t duration = 0;
        int64_t mediaTime = 0;
        if (version == 1) {
            duration = cur.U64();
            mediaTime = static_cast<int64_t>(cur.U64());
        } else {
            duration = cur.U32();
            // The cast to a signed 32-bit type has to come first so that 0xFFFFFFFF widens to -1,
            // the mark of an empty edit, and not to 4294967295.
            mediaTime = static_cast<int32_t>(cur.U32());
        }
        cur.Skip(4);  // media_rate
        // Only the first edit that shows media is kept. Any entry after it, even an empty one,
        // just sets MoreEdits and ends the loop.
        if (edit->Present) {
            edit->MoreEdits = true;
            break;
        }
        if (mediaTime < 0) {  // an empty edit: a pause before the media
            // Leading pauses add up: two empty edits of 500 and 250 give 750. The sum is in the
            // units of the edit list's duration field, unlike MediaTime, which counts in the media
            // timescale.
            edit->EmptyDuration += duration;
            continue;
        }
        edit->Present = true;
        edit->MediaTime = mediaTime;
        edit->Duration = duration;
    }
    return true;
}

bool ReadTrak(const Ctx& c, const Box& trak, Track* t) {
    // The lambdas are defined from the innermost box outwards because each one names the next
    // level down: trak, mdia, minf, stbl.
    auto stbl = [&](const Box& b) {
        TableBoxes& tb = t->Tables;
        const uint32_t ty = b.Type;
        if (ty == Fcc("stsd")) return ReadStsd(c, b, t);
        if (ty == Fcc("stsz")) { tb.Stsz = b; tb.HaveStsz = true; }
        if (ty == Fcc("stz2")) { tb.Stz2 = b; tb.HaveStz2 = true; }
        if (ty == Fcc("stsc")) { tb.Stsc = b; tb.HaveStsc = true; }
        if (ty == Fcc("stco")) { tb.Stco = b; tb.HaveStco = true; }
        if (ty == Fcc("co64")) { tb.Co64 = b; tb.HaveCo64 = true; }
        return true;
    };
    auto minf = [&](const Box& b) {
        if (b.Type == Fcc("stbl")) return ForEachBox(c, b.Payload, b.End, false, stbl);
        return true;
    };
    auto mdia = [&](const Box& b) {
        if (b.Type == Fcc("mdhd")) return ReadMediaHeader(c, b, &t->MediaTimescale, &t->MediaDuration);
        if (b.Type == Fcc("hdlr")) {
            Cursor cur = PayloadOf(c, b);
            cur.Skip(8);  // version, flags, pre_defined
            t->Handler = cur.U32();
            return true;
        }
        if (b.Type == Fcc("minf")) return ForEachBox(c, b.Payload, b.End, false, minf);
        return true;
    };
    return ForEachBox(c, trak.Payload, trak.End, false, [&](const Box& b) {
        if (b.Type == Fcc("tkhd")) {
            Cursor cur = PayloadOf(c, b);
            uint32_t version = 0, flags = 0;
            FullBoxHeader(&cur, &version, &flags);
            // Passes the creation and modification times, 8 bytes each in version 1 and 4
            // otherwise, to reach the track id.
            cur.Skip(version == 1 ? 16 : 8);
            t->Id = cur.U32();
            return true;
        }
        if (b.Type == Fcc("edts")) {
            return ForEachBox(c, b.Payload, b.End, false, [&](const Box& e) {
                return e.Type == Fcc("elst") ? ReadEditList(c, e, &t->Edit) : true;
            });
        }
        if (b.Type == Fcc("mdia")) return ForEachBox(c, b.Payload, b.End, false, mdia);
        return true;
    });
}

// Appends one sample, or stops the table at the first sample that ends past
// the file. Returns false once the table has ended that way.
bool AddSample(const Ctx& c, Mp4Audio* a, uint64_t offset, uint64_t size) {
    // The first test keeps the subtraction from wrapping. A sample ending exactly at the end of
    // the file is accepted, and so is an empty one placed there.
    if (offset > c.Size || size > c.Size - offset) return false;
    // The narrowing loses nothing, as the sizes passed in come from fields of at most 32 bits.
    a->Samples.push_back(Mp4Sample{offset, static_cast<uint32_t>(size)});
    return true;
}

// More samples than bytes in the file cannot be a real track, and the bound
// keeps the sample list at most one record per byte.
bool CheckSampleCount(const Ctx& c, const Mp4Audio& a, uint64_t more, const char* box) {
    // The subtraction cannot wrap: every batch of samples passes this check before it is appended,
    // so the list never holds more entries than the file has bytes.
    if (more > c.Size - a.Samples.size())
        return c.Fail(std::string("the '") + box + "' box lists " + std::to_string(more) +
                      " samples, more than the file has bytes");
    return true;
}

bool ExpandSampleTable(const Ctx& c, const TableBoxes& tb, Mp4Audio* a) {
    // Sample sizes: stsz (32-bit sizes or one size for all) or stz2 (4, 8 or
    // 16-bit sizes).
    uint64_t count = 0;
    // Non-zero means that all samples share this size and no size table follows.
    uint32_t constantSize = 0;
    int fieldBits = 32;
    Cursor sizes{c.Data, 0, 0};
    if (tb.HaveStsz) {
        sizes = PayloadOf(c, tb.Stsz);
        sizes.Skip(4);
        constantSize = sizes.U32();
        count = sizes.U32();
        if (!sizes.Ok) return c.Fail("the 'stsz' box is cut off");
        // The count is compared by division so that a large one cannot overflow. With a constant
        // size there is no table to measure, and CheckSampleCount is what bounds the count.
        if (constantSize == 0 && count > sizes.Left() / 4)
            return c.Fail("the 'stsz' box is shorter than its " + std::to_string(count) + " entries");
    } else if (tb.HaveStz2) {
        sizes = PayloadOf(c, tb.Stz2);
        // Version, flags and three reserved bytes come before the one-byte field size.
        sizes.Skip(7);
        fieldBits = static_cast<int>(sizes.U8());
        count = sizes.U32();
        if (!sizes.Ok) return c.Fail("the 'stz2' box is cut off");
        if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16)
            return c.Fail("the 'stz2' box has a field size of " + std::to_string(fieldBits) + " bits");
        // Rounds down to whole entries that fit: 3 bytes left hold 3 * 8 / 4 = 6 sizes of 4 bits,
        // but only one of 16 bits.
        if (count > sizes.Left() * 8 / static_cast<uint64_t>(fieldBits))
            return c.Fail("the 'stz2' box is shorter than its " + std::to_string(count) + " entries");
    } else {
        return true;  // no sample table: samples only in fragments, if any
    }
    if (count == 0) return true;
    if (!CheckSampleCount(c, *a, count, tb.HaveStsz ? "stsz" : "stz2")) return false;
    // Sizes alone cannot place a sample; its file offset comes from the chunk it belongs to.
    if (!tb.HaveStsc || (!tb.HaveStco && !tb.HaveCo64))
        return c.Fail("the sample table has sizes but no chunk table ('stsc', 'stco')");

    Cursor stsc = PayloadOf(c, tb.Stsc);
    stsc.Skip(4);
    const uint64_t stscCount = stsc.U32();
    if (!stsc.Ok || stscCount > stsc.Left() / 12)
        return c.Fail("the 'stsc' box is shorter than its " + std::to_string(stscCount) + " entries");
    // When both offset tables are present, the 32-bit one is used.
    const bool wide = !tb.HaveStco;
    Cursor chunks = PayloadOf(c, wide ? tb.Co64 : tb.Stco);
    chunks.Skip(4);
    const uint64_t chunkCount = chunks.U32();
    const uint64_t chunkBytes = wide ? 8 : 4;
    if (!chunks.Ok || chunkCount > chunks.Left() / chunkBytes)
        return c.Fail(std::string("the '") + (wide ? "co64" : "stco") + "' box is shorter than its " +
                      std::to_string(chunkCount) + " entries");
    const uint64_t chunkTable = chunks.Pos;
    const uint64_t stscTable = stsc.Pos;

    // First chunk number of stsc entry i, read without moving a shared cursor. The caller must
    // keep i below stscCount.
    auto stscFirst = [&](uint64_t i) {
        Cursor e{c.Data, stscTable + i * 12, stscTable + i * 12 + 4};
        return static_cast<uint64_t>(e.U32());
    };
    uint64_t nibbleIndex = 0;
    // Each call consumes one size, so it must be called exactly once per sample and in sample
    // order. The 4-bit case takes the high half first: the byte 0x3A yields 3, then 10, and Pos
    // moves on only after the second.
    auto nextSize = [&]() -> uint64_t {
        if (tb.HaveStsz) return constantSize != 0 ? constantSize : sizes.U32();
        if (fieldBits == 16) return sizes.U16();
        if (fieldBits == 8) return sizes.U8();
        const uint64_t byte = c.Data[sizes.Pos];  // in range: count checked above
        const uint64_t v = (nibbleIndex & 1) == 0 ? byte >> 4 : byte & 0xF;
        if ((nibbleIndex++ & 1) == 1) ++sizes.Pos;
        return v;
    };

    // An stsc entry covers the chunks from its first up to the next entry's first, and the last
    // entry runs to the final chunk. With 5 chunks and entries (first 1, 10 samples) and (first 4,
    // 5 samples), chunks 1 to 3 hold 10 each and chunks 4 and 5 hold 5 each, 40 in all.
    uint64_t placed = 0;
    uint64_t previousFirst = 0;
    for (uint64_t e = 0; e < stscCount && placed < count; ++e) {
        Cursor entry{c.Data, stscTable + e * 12, stscTable + e * 12 + 12};
        const uint64_t first = entry.U32();
        const uint64_t perChunk = entry.U32();
        // Chunk numbers start at 1. Zero would make chunk - 1 wrap below, and a number that does
        // not rise would place samples in the same chunk twice.
        if (first == 0 || first <= previousFirst)
            return c.Fail("the 'stsc' box lists its chunks out of order");
        previousFirst = first;
        // Later entries start even further on, so none of them has a chunk either; the samples
        // still unplaced are counted after the loop.
        if (first > chunkCount) break;
        uint64_t next = e + 1 < stscCount ? stscFirst(e + 1) : chunkCount + 1;
        // Keeps the offset reads inside the chunk table when the next entry names a chunk that
        // does not exist.
        if (next > chunkCount + 1) next = chunkCount + 1;
        for (uint64_t chunk = first; chunk < next && placed < count; ++chunk) {
            Cursor co{c.Data, chunkTable + (chunk - 1) * chunkBytes, chunkTable + chunk * chunkBytes};
            uint64_t offset = wide ? co.U64() : co.U32();
            // The test on placed stops a perChunk larger than the number of samples left, which
            // also keeps nextSize within its table.
            for (uint64_t k = 0; k < perChunk && placed < count; ++k) {
                const uint64_t size = nextSize();
                if (!AddSample(c, a, offset, size)) {
                    // Includes the sample that did not fit: with 100 samples of which 97 are
                    // placed, this adds 3.
                    a->SamplesPastEnd += count - placed;
                    return true;
                }
                offset += size;
                ++placed;
            }
        }
    }
    // Samples that no chunk holds are not in the file either.
    a->SamplesPastEnd += count - placed;
    return true;
}

// The samples of one track fragment of `trackId`. *previousEnd carries the
// end of the previous fragment's data, the base when tfhd gives none and the
// moof is not the base.
bool ReadTraf(const Ctx& c, const Box& moof, const Box& traf, const TrackDefaults& defaults,
              bool firstTraf, uint64_t* previousEnd, Mp4Audio* a, bool* pastEnd) {
    uint64_t base = moof.Start;
    uint32_t defaultSize = defaults.SampleSize;
    bool mine = false;
    bool sawTfhd = false;
    uint64_t dataEnd = 0;
    bool firstTrun = true;
    bool ok = ForEachBox(c, traf.Payload, traf.End, false, [&](const Box& b) {
        if (b.Type == Fcc("tfhd")) {
            Cursor cur = PayloadOf(c, b);
            uint32_t version = 0, flags = 0;
            // The result is not checked here because the Ok test after the optional fields covers
            // the header too.
            FullBoxHeader(&cur, &version, &flags);
            const uint32_t id = cur.U32();
            if (flags & kTfhdBaseDataOffset) base = cur.U64();
            else if (!(flags & kTfhdDefaultBaseIsMoof) && !firstTraf) base = *previousEnd;
            // With base no larger than the file, adding a 32-bit trun offset to it cannot overflow
            // 64 bits.
            if (base > c.Size) return c.Fail("a 'tfhd' box puts its data past the end of the file");
            // Read only to step over the field; the default size further on would otherwise come
            // from the wrong bytes.
            if (flags & kTfhdSampleDescription) cur.U32();
            if (flags & kTfhdDefaultDuration) cur.U32();
            if (flags & kTfhdDefaultSize) defaultSize = cur.U32();
            if (flags & kTfhdDefaultFlags) cur.U32();
            if (!cur.Ok) return c.Fail("the 'tfhd' box is cut off");
            sawTfhd = true;
            mine = id == defaults.TrackId;
            return true;
        }
        // A trun counts only after a tfhd has named the wanted track. Once the data has run past
        // the end of the file, later runs are passed over as well.
        if (b.Type != Fcc("trun") || !sawTfhd || !mine || *pastEnd) return true;
        Cursor cur = PayloadOf(c, b);
        uint32_t version = 0, flags = 0;
        FullBoxHeader(&cur, &version, &flags);
        const uint64_t count = cur.U32();
        // A run without its own data offset continues where the previous run of this traf stopped;
        // the first one starts at base.
        uint64_t pos = firstTrun ? base : dataEnd;
        if (flags & kTrunDataOffset) {
            // The offset is signed and may point back before the base, so the 32-bit value is
            // sign-extended.
            const int64_t offset = static_cast<int32_t>(cur.U32());
            if ((offset < 0 && static_cast<uint64_t>(-offset) > base) ||
                (offset > 0 && static_cast<uint64_t>(offset) > c.Size))
                return c.Fail("a 'trun' box points its data outside the file");
            // A negative offset works through unsigned wrap-around: base 1000 with offset -200
            // gives 800. The check above has ensured that the result is not below zero.
            pos = base + static_cast<uint64_t>(offset);
        }
        if (flags & kTrunFirstSampleFlags) cur.U32();
        // Size of one sample record. With the duration and size flags set it is 8, so 80 remaining
        // bytes allow at most 10 samples.
        uint64_t fieldBytes = 0;
        for (uint32_t f : {kTrunDuration, kTrunSize, kTrunFlags, kTrunCompositionOffset})
            if (flags & f) fieldBytes += 4;
        if (!cur.Ok || (fieldBytes != 0 && count > cur.Left() / fieldBytes))
            return c.Fail("the 'trun' box is shorter than its " + std::to_string(count) + " samples");
        // Needed even after the length check: a trun without per-sample fields takes no bytes per
        // sample, so its length does not limit the count.
        if (!CheckSampleCount(c, *a, count, "trun")) return false;
        firstTrun = false;
        for (uint64_t i = 0; i < count; ++i) {
            // The fields are consumed in their stored order; the unused ones must still be read to
            // stay in step with the records.
            if (flags & kTrunDuration) cur.U32();
            const uint64_t size = (flags & kTrunSize) ? cur.U32() : defaultSize;
            if (flags & kTrunFlags) cur.U32();
            if (flags & kTrunCompositionOffset) cur.U32();
            if (!AddSample(c, a, pos, size)) {
                // Here i samples of this run were added, so the one that failed and all after it
                // are counted.
                a->SamplesPastEnd += count - i;
                *pastEnd = true;
                return true;
            }
            pos += size;
        }
        dataEnd = pos;
        a->Fragmented = true;
        return true;
    });
    // Zero means that no run of this traf was read to its end, and *previousEnd then keeps its
    // value.
    if (dataEnd != 0) *previousEnd = dataEnd;
    return ok;
}

}  // namespace

std::string FourCcText(uint32_t type) {
    // Bytes outside printable ASCII stay '?', so a damaged type cannot put control characters into
    // an error message.
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char ch = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
        if (ch >= 0x20 && ch < 0x7F) s[static_cast<size_t>(i)] = ch;
    }
    return s;
}

bool LooksLikeMp4(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 8) return false;
    const uint32_t boxSize = (static_cast<uint32_t>(data[0]) << 24) | (data[1] << 16) |
                             (data[2] << 8) | data[3];
    const uint32_t type = (static_cast<uint32_t>(data[4]) << 24) | (data[5] << 16) |
                          (data[6] << 8) | data[7];
    // Sizes 0 (to the end) and 1 (64-bit size follows) are special values; 2 to 7 could not even
    // cover the header.
    if (boxSize != 0 && boxSize != 1 && boxSize < 8) return false;
    // Only the first box is judged, by its type; the rest of the data is not examined, so ReadMp4
    // may still fail.
    for (uint32_t t : {Fcc("ftyp"), Fcc("moov"), Fcc("mdat"), Fcc("free"), Fcc("skip"),
                       Fcc("wide"), Fcc("pnot")})
        if (type == t) return true;
    return false;
}

bool ReadMp4(const uint8_t* data, size_t size, Mp4Audio* audio, std::string* error) {
    std::string localError;
    // Gives Fail a place to write when the caller wants no message.
    if (error == nullptr) error = &localError;
    error->clear();
    *audio = Mp4Audio{};
    const Ctx c{data, size, error};
    if (data == nullptr && size != 0) return c.Fail("no input bytes");

    // Pass 1: moov, its tracks and the fragment defaults.
    std::vector<Track> tracks;
    std::vector<TrackDefaults> defaults;
    uint32_t movieTimescale = 0;
    bool haveMoov = false;
    bool ok = ForEachBox(c, 0, size, true, [&](const Box& top) {
        // Only the first moov is used. The walk goes on after it, so a malformed top-level header
        // later in the file still makes this pass fail.
        if (top.Type != Fcc("moov") || haveMoov) return true;
        haveMoov = true;
        return ForEachBox(c, top.Payload, top.End, false, [&](const Box& b) {
            if (b.Type == Fcc("mvhd")) {
                uint64_t unused = 0;
                return ReadMediaHeader(c, b, &movieTimescale, &unused);
            }
            if (b.Type == Fcc("trak")) {
                tracks.emplace_back();
                // The pointer into the vector is valid for this call only; adding the next track
                // may move the elements.
                return ReadTrak(c, b, &tracks.back());
            }
            if (b.Type == Fcc("mvex")) {
                return ForEachBox(c, b.Payload, b.End, false, [&](const Box& x) {
                    if (x.Type != Fcc("trex")) return true;
                    Cursor cur = PayloadOf(c, x);
                    cur.Skip(4);
                    TrackDefaults d;
                    d.TrackId = cur.U32();
                    cur.Skip(8);  // sample description index, duration
                    d.SampleSize = cur.U32();
                    if (!cur.Ok) return c.Fail("the 'trex' box is cut off");
                    defaults.push_back(d);
                    return true;
                });
            }
            return true;
        });
    });
    if (!ok) return false;
    if (!haveMoov) return c.Fail("no 'moov' box: the file holds no track description");

    // The first AAC sound track, else the first sound track.
    const Track* pick = nullptr;
    for (const Track& t : tracks) {
        if (t.Handler != Fcc("soun")) continue;
        // Remembers the first sound track as a fallback; a later 'mp4a' track replaces it and ends
        // the search. Pointing into tracks is fine now that the vector no longer grows.
        if (pick == nullptr) pick = &t;
        if (t.Format == Fcc("mp4a")) {
            pick = &t;
            break;
        }
    }
    // A file without a sound track is not an error; the caller sees it by HaveTrack being false.
    if (pick == nullptr) return true;
    Mp4Audio& a = *audio;
    a.HaveTrack = true;
    a.Format = pick->Format;
    a.ObjectTypeIndication = pick->Oti;
    a.HaveConfig = pick->HaveConfig;
    a.Config = pick->Config;
    a.EntryChannels = pick->EntryChannels;
    a.EntrySampleRate = pick->EntrySampleRate;
    a.MovieTimescale = movieTimescale;
    a.MediaTimescale = pick->MediaTimescale;
    a.MediaDuration = pick->MediaDuration;
    a.Edit = pick->Edit;
    if (!ExpandSampleTable(c, pick->Tables, &a)) return false;
    if (a.SamplesPastEnd != 0) return true;  // the file ends inside the track's data

    // Pass 2: movie fragments of the track, in file order.
    TrackDefaults trackDefaults;
    trackDefaults.TrackId = pick->Id;
    // Without a matching trex the default size stays 0; if several match, the last one wins.
    for (const TrackDefaults& d : defaults)
        if (d.TrackId == pick->Id) trackDefaults = d;
    bool pastEnd = false;
    return ForEachBox(c, 0, size, true, [&](const Box& top) {
        if (top.Type != Fcc("moof") || pastEnd) return true;
        bool firstTraf = true;
        // Starts afresh for each moof, so a base carried over from one traf to the next never
        // crosses into another moof.
        uint64_t previousEnd = top.Start;
        return ForEachBox(c, top.Payload, top.End, false, [&](const Box& b) {
            if (b.Type != Fcc("traf")) return true;
            const bool r = ReadTraf(c, top, b, trackDefaults, firstTraf, &previousEnd, &a, &pastEnd);
            firstTraf = false;
            return r;
        });
    });
}

}  // namespace fixaac::tool

/*
 * Checks the ADTS, ADIF and program config parsers against headers made by the builders or packed
 * by hand. Each test puts a StreamPosition or BitReader over the bytes, parses into a fresh handle
 * or record, and compares the result code, the stored fields and the final position. Three
 * outcomes are kept apart: accepted, refused as malformed, and cut short. The tests of refused
 * ADTS headers also rely on a new handle's stream parameters being 0, which shows that a refusal
 * left them alone.
 */
#include "parse/headers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fixaac/fixaac.h"
#include "support/adif_builder.h"
#include "support/adts_builder.h"

namespace fixaac {
namespace {

using adif::AdifHeader;
using adif::PceSpec;

// Owns one decoder handle for a scope, so that parser state does not carry over from one case to
// the next.
struct Handle {
    AacDecHandle* H = nullptr;
    Handle() { AAC_DEC_Init(&H); }
    ~Handle() { AAC_DEC_Cleanup(&H); }
};

// Offers all of bytes as available input. pos keeps a pointer into the vector, so the vector must
// outlive its use.
int ParseAdts(AacDecHandle* h, const std::vector<uint8_t>& bytes, StreamPosition* pos) {
    *pos = StreamPosition{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    return ParseAdtsHeader(h, pos);
}

TEST(AdtsHeader, Validation) {
    struct Case { const char* what; adts::HeaderFields f; int expected; };
    // Starts from a header that parses, mono and 100 bytes long, so a refusal can be put down to
    // the one field a case changes.
    auto with = [](auto change) { adts::HeaderFields f; f.ChannelConfig = 1; f.FrameLength = 100; change(f); return f; };
    // The length limit is 1024 bytes per channel, inclusive: 1024 passes for mono and 2048 for
    // stereo, one more is refused. Configuration 0 names no channel count and is refused at the
    // shortest length as well as the longest. Rate indices run to 11, and the layer must be 0.
    const Case cases[] = {
        {"profile 0", with([](auto& f) { f.Profile = 0; }), 0},
        {"profile 1", with([](auto& f) { f.Profile = 1; }), 0},
        {"profile 3", with([](auto& f) { f.Profile = 3; }), 0},
        {"profile 2", with([](auto& f) { f.Profile = 2; }), AAC_ERR_ADTS_HEADER},
        {"length 1024 mono", with([](auto& f) { f.FrameLength = 1024; }), 0},
        {"length 1025 mono", with([](auto& f) { f.FrameLength = 1025; }), AAC_ERR_ADTS_HEADER},
        {"length 0", with([](auto& f) { f.FrameLength = 0; }), AAC_ERR_ADTS_HEADER},
        {"config 0", with([](auto& f) { f.ChannelConfig = 0; f.FrameLength = 1; }), AAC_ERR_ADTS_HEADER},
        {"config 0 longest", with([](auto& f) { f.ChannelConfig = 0; f.FrameLength = 8191; }), AAC_ERR_ADTS_HEADER},
        {"length 2048 stereo", with([](auto& f) { f.ChannelConfig = 2; f.FrameLength = 2048; }), 0},
        {"length 2049 stereo", with([](auto& f) { f.ChannelConfig = 2; f.FrameLength = 2049; }), AAC_ERR_ADTS_HEADER},
        {"config 7", with([](auto& f) { f.ChannelConfig = 7; }), 0},
        {"rate 11", with([](auto& f) { f.RateIndex = 11; }), 0},
        {"rate 12", with([](auto& f) { f.RateIndex = 12; }), AAC_ERR_ADTS_HEADER},
        {"rate 15", with([](auto& f) { f.RateIndex = 15; }), AAC_ERR_ADTS_HEADER},
        {"layer 1", with([](auto& f) { f.Layer = 1; }), AAC_ERR_ADTS_HEADER},
        {"layer 3", with([](auto& f) { f.Layer = 3; }), AAC_ERR_ADTS_HEADER},
    };
    for (const Case& c : cases) {
        Handle h;
        std::vector<uint8_t> bytes = adts::Header(c.f, 0);
        bytes.resize(16, 0);
        StreamPosition pos;
        EXPECT_EQ(ParseAdts(h.H, bytes, &pos), c.expected) << c.what;
        if (c.expected == 0) {
            // These headers carry no CRC, so they are 7 bytes long.
            EXPECT_EQ(pos.BytePtr, bytes.data() + 7) << c.what;
            EXPECT_EQ(h.H->Channels, ConfigChannels[c.f.ChannelConfig]);
            EXPECT_EQ(h.H->SampleRate, SampleRates[c.f.RateIndex]);
            EXPECT_EQ(h.H->Profile, c.f.Profile);
            EXPECT_EQ(h.H->RawBlocksLeft, 1);
            // -1 says that no element of the new frame has been read yet.
            EXPECT_EQ(h.H->ElementId, -1);
        } else {
            // A refused header consumes nothing, so the caller still stands at its first byte.
            EXPECT_EQ(pos.BytePtr, bytes.data()) << c.what;
            EXPECT_EQ(h.H->RawBlocksLeft, 0);
        }
    }
}

// Every field in its order and width, each with a value of its own.
TEST(AdtsHeader, FieldsInOrderAndWidth) {
    auto header = [](uint32_t length) {
        BitWriter w;
        w.Put(0xFFF, 12);
        w.Put(1, 1);        // ID
        w.Put(0, 2);        // layer
        w.Put(0, 1);        // protection_absent: CRC follows
        w.Put(3, 2);        // profile
        w.Put(6, 4);        // sampling_frequency_index
        w.Put(1, 1);        // private_bit
        w.Put(5, 3);        // channel_configuration
        w.Put(1, 1);        // original_copy
        w.Put(0, 1);        // home
        w.Put(1, 1);        // copyright_identification_bit
        w.Put(0, 1);        // copyright_identification_start
        w.Put(length, 13);  // aac_frame_length
        w.Put(0x5A5, 11);   // adts_buffer_fullness
        w.Put(2, 2);        // number_of_raw_data_blocks_in_frame
        w.Put(0xBEEF, 16);  // crc_check
        return w.Bytes;
    };
    // 0x1555 is 5461, above the 5120 allowed for five channels, while 0x0123 is 291. Running the
    // same fields through both shows which values are stored before the check and which only after
    // it.
    for (uint32_t length : {0x1555u, 0x0123u}) {  // 0x1555 exceeds 5 x 1024
        Handle h;
        const std::vector<uint8_t> bytes = header(length);
        ASSERT_EQ(bytes.size(), 9u);
        StreamPosition pos;
        const bool valid = length <= 5 * 1024;
        EXPECT_EQ(ParseAdts(h.H, bytes, &pos), valid ? 0 : AAC_ERR_ADTS_HEADER);
        // A refused header is already in the record.
        const AdtsHeader& a = h.H->Core->Adts;
        EXPECT_EQ(a.ID, 1);
        EXPECT_EQ(a.layer, 0);
        EXPECT_EQ(a.protection_absent, 0);
        EXPECT_EQ(a.profile, 3);
        EXPECT_EQ(a.sampling_frequency_index, 6);
        EXPECT_EQ(a.private_bit, 1);
        EXPECT_EQ(a.channel_configuration, 5);
        EXPECT_EQ(a.original_copy, 1);
        EXPECT_EQ(a.home, 0);
        EXPECT_EQ(a.copyright_identification_bit, 1);
        EXPECT_EQ(a.copyright_identification_start, 0);
        EXPECT_EQ(a.aac_frame_length, static_cast<int32_t>(length));
        EXPECT_EQ(a.adts_buffer_fullness, 0x5A5);
        // The stream holds the number of blocks less one, so a field of 2 means 3 blocks.
        EXPECT_EQ(a.RawBlockCount, 3);
        EXPECT_EQ(a.crc_check, 0xBEEF);
        // The stream parameters are stored only for a valid header.
        EXPECT_EQ(h.H->Channels, valid ? 5 : 0);
        EXPECT_EQ(h.H->SampleRate, valid ? 24000 : 0);
        EXPECT_EQ(h.H->Profile, valid ? 3 : 0);
        EXPECT_EQ(h.H->RawBlocksLeft, valid ? 3 : 0);
        EXPECT_EQ(h.H->Core->SampleRateIndex, valid ? 6 : 0);
        EXPECT_EQ(h.H->ElementTag, valid ? -1 : 0);
    }
}

TEST(AdtsHeader, CrcHeaderIsNineBytes) {
    adts::HeaderFields f;
    f.Crc = true;
    f.RawBlocks = 3;
    f.FrameLength = 200;
    // Only the header's own 9 bytes are passed, although it announces a frame of 200: parsing the
    // header does not need the frame's data.
    const std::vector<uint8_t> full = adts::Header(f, 0);
    ASSERT_EQ(full.size(), 9u);
    Handle h;
    StreamPosition pos;
    EXPECT_EQ(ParseAdts(h.H, full, &pos), 0);
    EXPECT_EQ(pos.BytePtr, full.data() + 9);
    EXPECT_EQ(pos.BitsLeft, 0);
    EXPECT_EQ(h.H->Core->Adts.crc_check, 0x1234);
    EXPECT_EQ(h.H->RawBlocksLeft, 3);
    // With 7 or 8 bytes the fixed part is complete but the 16-bit CRC is not, so more data is
    // asked for.
    for (size_t n : {7u, 8u}) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(ParseAdts(h.H, cut, &pos), AAC_ERR_NEED_DATA) << n;
    }
}

TEST(AdtsHeader, AlignedAndUnalignedHeadersReadTheSame) {
    // Random 9-byte headers after the sync: read at a byte boundary with
    // bytes to spare (the 8-byte load) and from bit 3 on (the reader), the
    // verdict, every field, the stream parameters and the bits taken agree.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> header(9);
        for (uint8_t& b : header) b = static_cast<uint8_t>(rng());
        header[0] = 0xFF;
        // Completes the 12-bit sync word and leaves the ID, layer and protection bits in the low
        // half random.
        header[1] |= 0xF0;
        // The mask clears bits 1 and 2, which hold the layer. Without this, three quarters of the
        // random headers would be refused for the layer alone.
        if (trial % 2 == 0) header[1] &= 0xF9;   // layer 0 half the time
        // The low two bits of this byte are the top two of the 13-bit frame length. Setting them
        // to 01 puts the length between 2048 and 4095, on both sides of the limits for two and
        // three channels.
        if (trial % 3 == 0) header[3] = static_cast<uint8_t>((header[3] & 0xFC) | 0x01);   // lengths to 8191
        std::vector<uint8_t> aligned = header;
        aligned.resize(20, 0x5A);
        // One byte longer than the aligned copy, to take the bits that the shift pushes out at the
        // end.
        std::vector<uint8_t> shifted(21, 0);
        shifted[0] = 0xA0;   // three bits before the header
        for (size_t i = 0; i < aligned.size(); ++i) {
            // Each byte is split: its top five bits join what is already in shifted[i], its low
            // three open the next byte. The first 0xFF turns 0xA0 into 0xBF. The OR matters, as a
            // plain assignment would drop the three bits carried over.
            shifted[i] |= static_cast<uint8_t>(aligned[i] >> 3);
            shifted[i + 1] = static_cast<uint8_t>(aligned[i] << 5);
        }
        Handle a;
        Handle b;
        StreamPosition pa{aligned.data(), 0, 8 * 20};
        // Both positions offer 160 bits, so neither parse runs out of data before the other.
        StreamPosition pb{shifted.data(), 3, 8 * 20};
        const int ra = ParseAdtsHeader(a.H, &pa);
        const int rb = ParseAdtsHeader(b.H, &pb);
        ASSERT_EQ(ra, rb) << trial;
        const AdtsHeader& x = a.H->Core->Adts;
        const AdtsHeader& y = b.H->Core->Adts;
        // Compares the whole record, for refused headers too, since the fields are stored before
        // they are judged.
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << trial;
        EXPECT_EQ(a.H->Channels, b.H->Channels) << trial;
        EXPECT_EQ(a.H->SampleRate, b.H->SampleRate) << trial;
        EXPECT_EQ(a.H->Profile, b.H->Profile) << trial;
        EXPECT_EQ(a.H->RawBlocksLeft, b.H->RawBlocksLeft) << trial;
        // A valid header ends byte-aligned: 7 or 9 bytes on, 8 or 10 from
        // bit 3; a refused one leaves the position where it was.
        const long bytes = ra != 0 ? 0 : x.protection_absent != 0 ? 7 : 9;
        EXPECT_EQ(pa.BytePtr - aligned.data(), bytes) << trial;
        EXPECT_EQ(pa.BitsLeft, 8 * 20 - 8 * bytes) << trial;
        // From bit 3, a 7-byte header ends at bit 59 and the position moves on to bit 64, which is
        // 8 bytes.
        EXPECT_EQ(pb.BytePtr - shifted.data(), ra != 0 ? 0 : bytes + 1) << trial;
        EXPECT_EQ(pb.BitOffset, ra != 0 ? 3 : 0) << trial;
    }
}

TEST(AdtsHeader, NullHandle) {
    const std::vector<uint8_t> bytes = adts::Header(adts::HeaderFields{}, 10);
    StreamPosition pos;
    // The position is valid here, so the error can only come from the missing handle.
    EXPECT_EQ(ParseAdts(nullptr, bytes, &pos), AAC_ERR_NULL);
}

TEST(AdifHeader, ChannelsRateAndProfileFromThePces) {
    struct Case { const char* what; std::vector<PceSpec> pces; int expected; int channels; };
    // One front element that is a pair, hence 2 channels; the SCE and LFE below reach 2 as two
    // single elements.
    PceSpec cpe; cpe.Front = 1; cpe.FrontCpe = 1;
    PceSpec sceLfe; sceLfe.Front = 1; sceLfe.Lfe = 1;
    PceSpec mono; mono.Front = 1; mono.Comment = 3;
    PceSpec otherRate = mono; otherRate.RateIndex = 3;
    PceSpec coupling = mono; coupling.Cc = 1;
    PceSpec ssr = mono; ssr.ObjectType = 3;
    // Channels are summed over all configs, so two mono ones make 2. A header is refused when its
    // configs disagree on the rate, when one has a coupling element, or when the object type is 3.
    const Case cases[] = {
        {"one CPE", {cpe}, 0, 2},
        {"SCE + LFE", {sceLfe}, 0, 2},
        {"mono with comment", {mono}, 0, 1},
        {"two PCEs", {mono, mono}, 0, 2},
        {"rates differ", {mono, otherRate}, AAC_ERR_ADIF_HEADER, 0},
        {"coupling", {coupling}, AAC_ERR_ADIF_HEADER, 0},
        {"object type 3", {ssr}, AAC_ERR_ADIF_HEADER, 0},
    };
    for (const Case& c : cases) {
        Handle h;
        const std::vector<uint8_t> bytes = AdifHeader(c.pces);
        StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
        EXPECT_EQ(ParseAdifHeader(h.H, &pos), c.expected) << c.what;
        if (c.expected != 0) continue;
        EXPECT_EQ(h.H->Channels, c.channels) << c.what;
        EXPECT_EQ(h.H->SampleRate, 44100);
        EXPECT_EQ(h.H->Profile, 1);
        // The bit rate stays in the Adif record and is not passed on to the handle.
        EXPECT_EQ(h.H->BitRate, 0);
        EXPECT_EQ(h.H->Core->Adif.bitrate, 128000);
        EXPECT_EQ(h.H->Core->Adif.adif_buffer_fullness, 0x1234);
        EXPECT_EQ(h.H->Core->Pce[0].StereoMixdown, 0x15);
        // Bit 4 says the field is present, bits 2 and 1 hold the index and bit 0 the pseudo
        // surround flag: 0x15 is index 2 with the flag set.
        EXPECT_EQ(h.H->Core->Pce[0].MatrixMixdown, 0x15);
        EXPECT_EQ(pos.BitsLeft, 0) << c.what;
        EXPECT_EQ(pos.BytePtr, bytes.data() + bytes.size());
    }
}

TEST(AdifHeader, CopyrightCutShortAndBadMagic) {
    PceSpec mono; mono.Front = 1;
    std::vector<uint8_t> bytes = AdifHeader({mono}, true);
    Handle h;
    StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), 0);
    // The last of the nine id bytes, which shows that the whole id was read.
    EXPECT_EQ(h.H->Core->Adif.copyright_id[8], 0x38);
    // The vector still holds the last two bytes; only BitsLeft says that they are not available.
    pos = StreamPosition{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size() - 2)};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), AAC_ERR_NEED_DATA);
    bytes[3] = 'G';
    pos = StreamPosition{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    // All the bytes are offered again, so only the changed fourth letter is left to cause the
    // refusal.
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), AAC_ERR_ADIF_HEADER);
    EXPECT_EQ(pos.BytePtr, bytes.data());
}

// A header cut anywhere reads zero bits past the cut; that must come out as
// "need data", not as a refused header (the zeros of a cut second PCE name
// sampling_frequency_index 0, which differs from the first PCE's).
TEST(AdifHeader, CutAnywhereNeedsData) {
    // The rate index must not be 0 here, or the zeros read past a cut would match the first config
    // and the mismatch could not arise.
    PceSpec mono; mono.Front = 1; mono.RateIndex = 3; mono.Comment = 2;
    const std::vector<uint8_t> bytes = AdifHeader({mono, mono});
    for (size_t n = 4; n < bytes.size(); ++n) {  // the driver calls it only after "ADIF"
        Handle h;
        StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(n)};
        EXPECT_EQ(ParseAdifHeader(h.H, &pos), AAC_ERR_NEED_DATA) << n << " of " << bytes.size();
    }
    Handle h;
    StreamPosition pos{bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), 0);
    EXPECT_EQ(h.H->Channels, 2);
    EXPECT_EQ(h.H->SampleRate, 48000);
}

// Every PCE field in its order and width, the packed bytes, the alignment
// (relative to the stream, here starting 3 bits into a byte) and the
// skipped comment.
TEST(ProgramConfig, FieldsPackingAndComment) {
    BitWriter w;
    w.Put(0, 3);  // bits of an earlier element
    w.Put(9, 4);  // element_instance_tag
    w.Put(2, 2);  // object_type
    w.Put(7, 4);  // sampling_frequency_index
    w.Put(2, 4);  // front
    w.Put(1, 4);  // side
    w.Put(1, 4);  // back
    w.Put(1, 2);  // lfe
    w.Put(2, 3);  // assoc data
    w.Put(1, 4);  // coupling
    w.Put(1, 1); w.Put(0xA, 4);             // mono mixdown 10
    w.Put(0, 1);                            // no stereo mixdown
    w.Put(1, 1); w.Put(3, 2); w.Put(0, 1);  // matrix mixdown idx 3, no pseudo surround
    w.Put(1, 1); w.Put(3, 4); w.Put(0, 1); w.Put(4, 4);  // front: CPE 3, SCE 4
    w.Put(1, 1); w.Put(5, 4);               // side: CPE 5
    w.Put(0, 1); w.Put(6, 4);               // back: SCE 6
    w.Put(7, 4);                            // lfe 7
    w.Put(8, 4); w.Put(9, 4);               // assoc data 8, 9
    w.Put(1, 1); w.Put(0xB, 4);             // coupling: independently switched, tag 11
    // 81 bits are written by now, so aligning to the stream skips 7, up to bit 88. Counted from
    // the config's own start it would be 78 bits and a skip of 2, which would misread the comment
    // length.
    w.Align();
    w.Put(2, 8);
    w.Put('x', 8);
    w.Put('y', 8);
    const int pceBits = w.BitCount;
    w.Put(0xC3, 8);  // the next element
    BitReader br;
    BitReaderInit(&br, static_cast<int32_t>(w.Bytes.size()), w.Bytes.data());
    ReadBits(&br, 3);
    ProgramConfig pce;
    // A nonzero fill, so an entry that the parser leaves unwritten cannot pass for 0.
    std::memset(&pce, 0xEE, sizeof pce);
    EXPECT_EQ(ParseProgramConfig(&pce, &br), 0);
    // BitsUsed counts from the start of the buffer, so both sides include the three bits ahead of
    // the config.
    EXPECT_EQ(BitsUsed(&br, w.Bytes.data(), 0), pceBits);
    EXPECT_EQ(ReadBits(&br, 8), 0xC3u);
    // The first twelve members in declaration order, one byte each: tag, object type, rate index,
    // six element counts, then the three mixdowns. 0x1A is the present bit plus element 10; 0x16
    // is the present bit plus index 3 shifted left by one. The comparison depends on that member
    // order.
    const uint8_t head[12] = {9, 2, 7, 2, 1, 1, 1, 2, 1, 0x1A, 0x00, 0x16};
    EXPECT_EQ(std::memcmp(&pce, head, sizeof head), 0);
    EXPECT_EQ(pce.FrontElements[0], 0x13);
    EXPECT_EQ(pce.FrontElements[1], 0x04);
    EXPECT_EQ(pce.FrontElements[2], 0);  // absent entries are 0
    EXPECT_EQ(pce.SideElements[0], 0x15);
    EXPECT_EQ(pce.BackElements[0], 0x06);
    // LFE and associated data entries are bare tags with no flag in bit 4.
    EXPECT_EQ(pce.LfeElements[0], 7);
    EXPECT_EQ(pce.AssocDataElements[0], 8);
    EXPECT_EQ(pce.AssocDataElements[1], 9);
    EXPECT_EQ(pce.CcElements[0], 0x1B);
    EXPECT_EQ(PceChannelCount(&pce, 1), -1);  // a coupling element is refused
    pce.num_valid_cc_elements = 0;
    // Two front, one side, one back and one LFE element make 5; the pairs 0x13 and 0x15 add one
    // each, for 7. Associated data elements carry no channel and do not count.
    EXPECT_EQ(PceChannelCount(&pce, 1), 2 + 1 + 1 + 1 + 2);  // plus one per CPE
}

// The ADIF fields in order and width: copyright_id, a variable-rate stream
// (no adif_buffer_fullness before its PCE), the largest bitrate.
TEST(AdifHeader, FieldsOfAVariableRateHeader) {
    BitWriter w;
    for (char c : {'A', 'D', 'I', 'F'}) w.Put(static_cast<uint32_t>(c), 8);
    w.Put(1, 1);
    for (uint32_t i = 0; i < 9; ++i) w.Put(0xA0 + i, 8);
    w.Put(1, 1);         // original_copy
    w.Put(0, 1);         // home
    w.Put(1, 1);         // bitstream_type: variable rate
    // All 23 bits set, so a field read too narrow or shifted would not give this value.
    w.Put(0x7FFFFF, 23); // bitrate
    w.Put(0, 4);         // one PCE
    adif::PceSpec mono;
    mono.Front = 1;
    mono.RateIndex = 8;
    mono.ObjectType = 0;
    adif::PutPce(&w, mono);
    w.Align();
    Handle h;
    StreamPosition pos{w.Bytes.data(), 0, w.BitCount};
    EXPECT_EQ(ParseAdifHeader(h.H, &pos), 0);
    EXPECT_EQ(pos.BitsLeft, 0);
    // The using declaration above makes the plain name mean the builder function, so the record
    // type has to be qualified.
    const fixaac::AdifHeader& a = h.H->Core->Adif;
    EXPECT_EQ(a.copyright_id_present, 1);
    EXPECT_EQ(a.copyright_id[0], 0xA0);
    EXPECT_EQ(a.copyright_id[8], 0xA8);
    EXPECT_EQ(a.original_copy, 1);
    EXPECT_EQ(a.home, 0);
    EXPECT_EQ(a.bitstream_type, 1);
    EXPECT_EQ(a.bitrate, 0x7FFFFF);
    EXPECT_EQ(a.PceCount, 1);
    // The field is not in a variable-rate stream, so the record shows 0.
    EXPECT_EQ(a.adif_buffer_fullness, 0);
    EXPECT_EQ(h.H->BitRate, 0);
    EXPECT_EQ(h.H->SampleRate, 16000);
    EXPECT_EQ(h.H->Profile, 0);
    EXPECT_EQ(h.H->Channels, 1);
    EXPECT_EQ(h.H->ElementId, -1);
    EXPECT_EQ(h.H->ElementTag, -1);
}

TEST(ProgramConfig, CountsAreRangeChecked) {
    // One entry more than a header may hold, so a count of 17 is refused for its value and not for
    // lack of storage. Valid counts are 1 to 16; sixteen configs without elements are no error and
    // simply add up to 0 channels.
    ProgramConfig pces[17] = {};
    EXPECT_EQ(PceChannelCount(pces, 0), -1);
    EXPECT_EQ(PceChannelCount(pces, 17), -1);
    EXPECT_EQ(PceSampleRateIndex(pces, 0), -1);
    EXPECT_EQ(PceChannelCount(pces, 16), 0);
}

}  // namespace
}  // namespace fixaac

/*
 * Packs single stream elements bit by bit with BitWriter, runs NextElement on them and checks the
 * result code, the bits taken and what is left in the handle. Fixture::Next lends the bytes to Pos
 * and limits BitsLeft to the bits written; BitsTaken then measures how far Pos moved. The cases
 * cover channel, data, fill, program config and end elements, with most of the detail on how the
 * mid/side flags are packed into MsUsed.
 */
#include "parse/elements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixaac/fixaac.h"
#include "support/bit_writer.h"

namespace fixaac {
namespace {

// Stands in for a parsed header: a rate index and two channels are set by hand on a fresh handle.
// Pos points into Bytes, so it holds only until the next call of Next, and BitsTaken must get the
// same writer as that call.
struct Fixture {
    AacDecHandle* H = nullptr;
    std::vector<uint8_t> Bytes;
    StreamPosition Pos{};
    Fixture() {
        AAC_DEC_Init(&H);
        H->Core->SampleRateIndex = 4;
        H->Channels = 2;
    }
    ~Fixture() { AAC_DEC_Cleanup(&H); }
    int Next(const BitWriter& w) {
        Bytes = w.Bytes;
        Bytes.resize(Bytes.size() + 4, 0);  // trailing room that the element must not need
        // BitsLeft excludes the four padding bytes, so reading into them counts as running out of
        // data.
        Pos = StreamPosition{Bytes.data(), 0, w.BitCount};
        return NextElement(H, &Pos);
    }
    int32_t BitsTaken(const BitWriter& w) const { return w.BitCount - Pos.BitsLeft; }
};

TEST(Elements, ChannelElementsNeedInstanceTagZero) {
    for (uint32_t id : {0u, 1u, 3u}) {
        Fixture f;
        BitWriter w;
        w.Put(id, 3);
        w.Put(1, 4);
        w.Put(0, 24);
        EXPECT_EQ(f.Next(w), AAC_ERR_ELEMENT_BODY) << id;
        EXPECT_EQ(f.Pos.BytePtr, f.Bytes.data());
        EXPECT_EQ(f.Pos.BitsLeft, w.BitCount);
        // The tag is stored even though the element is refused and the position stays at its
        // start.
        EXPECT_EQ(f.H->ElementTag, 1);
    }
}

TEST(Elements, EndAndCouplingReadOnlyTheirId) {
    for (uint32_t id : {7u, 2u}) {
        Fixture f;
        BitWriter w;
        w.Put(id, 3);
        w.Put(0, 5);
        EXPECT_EQ(f.Next(w), 0);
        EXPECT_EQ(f.BitsTaken(w), 3);
        EXPECT_EQ(f.Pos.BitOffset, 3);
        EXPECT_EQ(f.H->ElementId, static_cast<int>(id));
    }
}

// Writes the 15 bits of ics_info for short windows. maxSfb must fit 4 bits and grouping 7. The top
// grouping bit belongs to window 1: a 1 joins the window to the group before it, a 0 opens a new
// group.
void PutShortIcsInfo(BitWriter* w, int maxSfb, uint32_t grouping) {
    w->Put(0, 1);
    w->Put(2, 2);  // EIGHT_SHORT_SEQUENCE
    w->Put(1, 1);
    w->Put(static_cast<uint32_t>(maxSfb), 4);
    w->Put(grouping, 7);
}

TEST(Elements, MsUsedFlagsArePackedAcrossGroups) {
    {
        Fixture f;
        BitWriter w;
        w.Put(1, 3);
        w.Put(0, 4);
        w.Put(1, 1);                 // common_window
        PutShortIcsInfo(&w, 15, 0);  // eight groups
        w.Put(1, 2);                 // ms_mask_present
        // 8 groups x 15 bands give 120 flags. The pattern repeats every 3 flags, which does not
        // divide 8, so neighbouring bytes differ and a misplaced byte shows up.
        for (int k = 0; k < 120; ++k) w.Put(k % 3 == 0 ? 1 : 0, 1);
        EXPECT_EQ(f.Next(w), 0);
        EXPECT_EQ(f.BitsTaken(w), w.BitCount);
        EXPECT_EQ(f.H->Core->Ics[0].num_window_groups, 8);
        for (int k = 0; k < 120; ++k)
            EXPECT_EQ((f.H->Core->MsUsed[k >> 3] >> (k & 7)) & 1, k % 3 == 0 ? 1 : 0) << k;
    }
    {
        Fixture f;
        BitWriter w;
        w.Put(1, 3);
        w.Put(0, 4);
        w.Put(1, 1);
        PutShortIcsInfo(&w, 5, 0b0110111);  // groups of 1, 3 and 4 windows
        w.Put(1, 2);
        // 3 groups x 5 bands give 15 flags with no gap between groups; the two set ones lie on
        // either side of a byte boundary.
        for (int k = 0; k < 15; ++k) w.Put(k == 7 || k == 8 ? 1 : 0, 1);
        EXPECT_EQ(f.Next(w), 0);
        EXPECT_EQ(f.H->Core->Ics[0].num_window_groups, 3);
        EXPECT_EQ(f.H->Core->MsUsed[0], 0x80);  // flag 7: bit 7 of byte 0
        EXPECT_EQ(f.H->Core->MsUsed[1], 0x01);  // flag 8, group 1 band 3: bit 0 of byte 1
        EXPECT_EQ(f.H->Core->CommonWindow, 1);
    }
}

TEST(Elements, DataStreamStoresUpTo510Bytes) {
    for (int align : {0, 1}) {
        Fixture f;
        BitWriter w;
        w.Put(4, 3);
        w.Put(3, 4);
        w.Put(static_cast<uint32_t>(align), 1);
        w.Put(255, 8);
        // A first count of 255 calls for a second one that is added to it: 255 + 255 = 510. The
        // header is 24 bits from bit 0, so alignment has nothing to skip here.
        w.Put(255, 8);
        if (align) w.Align();
        for (int i = 0; i < 510; ++i) w.Put(static_cast<uint32_t>(i & 0xFF), 8);
        EXPECT_EQ(f.Next(w), 0);
        EXPECT_EQ(f.BitsTaken(w), w.BitCount);
        EXPECT_EQ(f.H->Core->DataCount, 510);
        EXPECT_EQ(f.H->Core->DataBytes[509], 509 & 0xFF);
    }
}

// data_byte_align_flag aligns to the stream's bytes: here the element starts
// 5 bits into a byte, so its 24 header bits end 5 bits into one and the
// flag skips 3 bits; without the flag the bytes follow at once.
TEST(Elements, DataStreamAlignsToTheStreamsBytes) {
    for (int align : {0, 1}) {
        Fixture f;
        BitWriter w;
        w.Put(0, 5);  // bits consumed before the element
        w.Put(4, 3);
        w.Put(9, 4);
        w.Put(static_cast<uint32_t>(align), 1);
        w.Put(2, 8);
        if (align) w.Align();
        w.Put(0xC5, 8);
        w.Put(0x3A, 8);
        f.Bytes = w.Bytes;
        const int32_t bits = 8 * static_cast<int32_t>(f.Bytes.size());
        // The element's 16 header bits end at bit 21. With the flag the data starts at bit 24 and
        // ends at 40, leaving 0 bits; without it the data ends at 37, leaving 3.
        f.Pos = StreamPosition{f.Bytes.data(), 5, bits - 5};
        EXPECT_EQ(NextElement(f.H, &f.Pos), 0);
        EXPECT_EQ(f.Pos.BitsLeft, bits - w.BitCount) << align;
        EXPECT_EQ(f.H->ElementTag, 9);
        EXPECT_EQ(f.H->Core->DataCount, 2);
        EXPECT_EQ(f.H->Core->DataBytes[0], 0xC5) << align;
        EXPECT_EQ(f.H->Core->DataBytes[1], 0x3A) << align;
    }
}

// Every flag count of a short window (groups x max_sfb, 0 to 120), over
// MsUsed holding a marker: the flags in place, the byte after the last one
// cleared (where there is one), the bytes past it untouched, every bit taken.
TEST(Elements, MsUsedOfEveryFlagCount) {
    uint32_t seed = 777;
    for (uint32_t grouping : {0u, 0b1010101u, 0b1111111u, 0b0110111u}) {
        for (int maxSfb = 0; maxSfb <= 15; ++maxSfb) {
            Fixture f;
            std::memset(f.H->Core->MsUsed, 0x5A, sizeof f.H->Core->MsUsed);
            BitWriter w;
            w.Put(1, 3);
            w.Put(0, 4);
            w.Put(1, 1);
            PutShortIcsInfo(&w, maxSfb, grouping);
            w.Put(1, 2);
            int groups = 1;
            // One group plus one for each 0 bit: 0b1010101 has three zeros, so 4 groups.
            for (int bit = 6; bit >= 0; --bit) groups += ((grouping >> bit) & 1) == 0;
            const int flags = groups * maxSfb;
            std::vector<int> want(static_cast<size_t>(flags));
            for (int& v : want) {
                seed = seed * 1664525u + 1013904223u;
                // The top bit is taken because the low bits of such a generator repeat after short
                // periods. The seed runs on across cases, so the patterns differ yet are the same
                // in every run.
                v = static_cast<int>(seed >> 31);
                w.Put(static_cast<uint32_t>(v), 1);
            }
            ASSERT_EQ(f.Next(w), 0);
            EXPECT_EQ(f.BitsTaken(w), w.BitCount);
            const uint8_t* ms = f.H->Core->MsUsed;
            for (int k = 0; k < flags; ++k) EXPECT_EQ((ms[k >> 3] >> (k & 7)) & 1, want[k]) << flags << " " << k;
            // With 20 flags, bits 20 to 23 must be 0 and bytes 3 to 15 keep the marker. With 16
            // flags, all of byte 2 is cleared.
            for (int k = flags; k < ((flags >> 3) + 1) * 8 && k < 128; ++k) EXPECT_EQ((ms[k >> 3] >> (k & 7)) & 1, 0) << k;
            for (int b = (flags >> 3) + 1; b < 16; ++b) EXPECT_EQ(ms[b], 0x5A) << flags << " " << b;
        }
    }
}

// A channel pair without a common window, or with ms_mask_present other
// than 1, leaves MsUsed as it was; every element starts with CommonWindow 0.
TEST(Elements, MsUsedIsKeptUnlessTheMaskIsPresent) {
    struct Case { bool common; uint32_t mask; int present; };
    for (const Case& c : {Case{false, 0, 7}, Case{true, 0, 0}, Case{true, 2, 2}, Case{true, 3, 3}}) {
        Fixture f;
        // 7 does not fit the 2-bit field, so finding it afterwards proves that nothing was stored.
        f.H->Core->MsMaskPresent = 7;
        std::memset(f.H->Core->MsUsed, 0x5A, sizeof f.H->Core->MsUsed);
        BitWriter w;
        w.Put(1, 3);
        w.Put(0, 4);
        w.Put(c.common ? 1 : 0, 1);
        if (c.common) {
            PutShortIcsInfo(&w, 4, 0);
            w.Put(c.mask, 2);
        }
        EXPECT_EQ(f.Next(w), 0);
        EXPECT_EQ(f.BitsTaken(w), w.BitCount);
        EXPECT_EQ(f.H->Core->CommonWindow, c.common ? 1 : 0);
        EXPECT_EQ(f.H->Core->MsMaskPresent, c.present);
        for (uint8_t b : f.H->Core->MsUsed) EXPECT_EQ(b, 0x5A);
        BitWriter end;
        end.Put(7, 3);
        // An end element carries no window data, so the 0 comes from the reset at the start of the
        // element.
        EXPECT_EQ(f.Next(end), 0);
        EXPECT_EQ(f.H->Core->CommonWindow, 0);
    }
}

TEST(Elements, FillElementCounts) {
    struct Case { uint32_t count, esc; int bytes; };
    // A count of 15 adds an 8-bit escape, less one: 15 + 255 - 1 = 269, and an escape of 0 gives
    // 14. Smaller counts stand as they are.
    for (const Case& c : {Case{15, 0, 14}, Case{15, 255, 269}, Case{3, 0, 3}}) {
        Fixture f;
        BitWriter w;
        w.Put(6, 3);
        w.Put(c.count, 4);
        if (c.count == 15) w.Put(c.esc, 8);
        for (int i = 0; i < c.bytes; ++i) w.Put(0xA5, 8);
        EXPECT_EQ(f.Next(w), 0);
        EXPECT_EQ(f.BitsTaken(w), w.BitCount);
        EXPECT_EQ(f.H->Core->FillLen, c.bytes);
        // The four bits after the id are the count, so a fill element has no tag to report.
        EXPECT_EQ(f.H->ElementTag, -1);
    }
}

TEST(Elements, ProgramConfigInABlockReplacesTheFirstSlotOnly) {
    Fixture f;
    f.H->SampleRate = 44100;
    BitWriter w;
    w.Put(5, 3);
    w.Put(2, 4);  // element_instance_tag
    w.Put(1, 2);
    w.Put(3, 4);  // 48 kHz
    w.Put(1, 4);  // one front element
    // Zero counts for side, back, LFE, associated data and coupling elements.
    w.Put(0, 4 + 4 + 2 + 3 + 4);
    w.Put(0, 3);  // no mixdowns
    w.Put(1, 1);
    w.Put(0, 4);  // a CPE
    w.Align();
    w.Put(0, 8);
    EXPECT_EQ(f.Next(w), 0);
    EXPECT_EQ(f.H->Core->Pce[0].element_instance_tag, 2);
    // Bit 4 marks a pair and the low four bits hold its tag, here 0.
    EXPECT_EQ(f.H->Core->Pce[0].FrontElements[0], 0x10);
    EXPECT_EQ(f.H->Channels, 2);
    // The config names 48 kHz, but one met inside a block does not change the stream parameters.
    EXPECT_EQ(f.H->SampleRate, 44100);
}

TEST(Elements, RunningPastTheBitsIsNeedData) {
    Fixture f;
    BitWriter w;
    w.Put(6, 3);
    w.Put(4, 4);
    w.Put(0xFF, 8);  // one of four fill bytes
    // Four fill bytes need 39 bits with the header, and only 15 are there.
    EXPECT_EQ(f.Next(w), AAC_ERR_NEED_DATA);
}

}  // namespace
}  // namespace fixaac

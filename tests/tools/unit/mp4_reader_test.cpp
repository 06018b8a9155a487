// The MP4 reader: sample tables, fragments, edit lists, and its refusals of
// malformed boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/mp4_check.h"
#include "mp4_reader.h"
#include "tools/unit/mp4_builder.h"

namespace fixaac::tool {
namespace {

using namespace mp4test;

// stsz with per-sample sizes, stsc, and stco (or co64) for samples placed in
// chunks at the given offsets.
Bytes Tables(const std::vector<uint32_t>& sizes, const std::vector<std::pair<uint32_t, uint32_t>>& stsc,
             const std::vector<uint64_t>& chunks, bool wide) {
    // The leading 0 is the common sample size, and 0 means that a table with one size per sample
    // follows.
    Bytes stsz = Cat({U32(0), U32(sizes.size())});
    for (uint32_t s : sizes) stsz = Cat({stsz, U32(s)});
    Bytes sc = U32(stsc.size());
    // Each entry holds the first chunk, the samples per chunk and description index 1. It applies
    // up to the chunk before the next entry's first, and the last entry to all remaining chunks.
    for (auto [first, per] : stsc) sc = Cat({sc, U32(first), U32(per), U32(1)});
    Bytes co = U32(chunks.size());
    for (uint64_t c : chunks) co = Cat({co, wide ? U64(c) : U32(c)});
    return Cat({FullBox("stsz", 0, 0, stsz), FullBox("stsc", 0, 0, sc),
                FullBox(wide ? "co64" : "stco", 0, 0, co)});
}

// Reads a file and also puts it through the fuzz target's check, which returns null when its rules
// hold. The EXPECTs here do not end the calling test, so callers assert HaveTrack or a sample
// count themselves before they index into the result.
Mp4Audio Read(const Bytes& file, bool expectOk = true) {
    Mp4Audio a;
    std::string error;
    EXPECT_EQ(ReadMp4(file.data(), file.size(), &a, &error), expectOk) << error;
    EXPECT_EQ(mp4fuzz::CheckMp4Input(file.data(), file.size()), nullptr);
    return a;
}

TEST(Mp4Reader, SampleTableAcrossChunksWith32And64BitOffsets) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "co64" : "stco");
        // Five samples: chunk 1 holds three, chunks 2 and 3 one each (one
        // stsc entry for chunks 2..3). mdat starts at a known place.
        const std::vector<uint32_t> sizes = {10, 20, 30, 40, 50};
        // Chunk offsets are file positions, so they depend on the size of the boxes in front of
        // mdat. The offset fields have a fixed width, so build(0) is as long as build(base) and
        // can be used to measure it.
        auto build = [&](uint64_t base) {
            const Bytes moov = Moov(Trak(1, Tables(sizes, {{1, 3}, {2, 1}},
                                                   {base, base + 100, base + 200}, wide)));
            return Cat({Ftyp(), moov});
        };
        const uint64_t base = build(0).size() + 16;  // after a 64-bit mdat header
        const Bytes file = Cat({build(base), LargeBox("mdat", Bytes(300, 0xAB))});
        const Mp4Audio a = Read(file);
        ASSERT_TRUE(a.HaveTrack);
        // The four characters 'mp4a' as a big-endian number.
        EXPECT_EQ(a.Format, 0x6d703461u);
        ASSERT_TRUE(a.HaveConfig);
        EXPECT_EQ(a.Config.SampleRate, 44100);
        EXPECT_EQ(a.MediaTimescale, 44100u);
        EXPECT_EQ(a.MovieTimescale, 1000u);
        // Within a chunk each sample starts where the one before it ends: 0, 10 and 30 after base.
        // Chunks 2 and 3 start at offsets of their own, with gaps after the data before them, so
        // simply adding up sizes would give 60 instead of 100 for the fourth sample.
        const std::vector<std::pair<uint64_t, uint32_t>> want = {
            {base, 10}, {base + 10, 20}, {base + 30, 30}, {base + 100, 40}, {base + 200, 50}};
        ASSERT_EQ(a.Samples.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(a.Samples[i].Offset, want[i].first) << i;
            EXPECT_EQ(a.Samples[i].Size, want[i].second) << i;
        }
        EXPECT_FALSE(a.Fragmented);
        EXPECT_EQ(a.SamplesPastEnd, 0u);
    }
}

TEST(Mp4Reader, EditListKeepsTheFirstMediaEditAndItsLeadingPause) {
    // Version 1 entries have 64-bit durations and media times. A media time of all ones is -1,
    // which marks an empty edit. Durations count in the movie timescale (1000 per second), media
    // times in the track's own (44100 per second), so 1024 is about 23 ms.
    const Bytes elst = FullBox("elst", 1, 0, Cat({U32(3),
        U64(250), U64(~0ull), U32(0x10000),      // empty edit: 250 ms of silence
        U64(5000), U64(1024), U32(0x10000),      // the media from 1024 on, 5 s
        U64(100), U64(0), U32(0x10000)}));       // a later edit: not honoured
    const Bytes file = Cat({Ftyp(), Moov(Trak(1, Tables({}, {}, {}, false), Box("edts", elst)))});
    const Mp4Audio a = Read(file);
    ASSERT_TRUE(a.Edit.Present);
    EXPECT_EQ(a.Edit.EmptyDuration, 250u);
    EXPECT_EQ(a.Edit.MediaTime, 1024);
    EXPECT_EQ(a.Edit.Duration, 5000u);
    EXPECT_TRUE(a.Edit.MoreEdits);
    EXPECT_TRUE(a.Samples.empty());
}

TEST(Mp4Reader, FragmentsTakeTheirSizesFromTrunTfhdOrTrex) {
    // The fields are track 1, description 1, then the default duration 1024, size 7 and flags 0.
    // The size is the fallback when neither trun nor tfhd gives one.
    const Bytes trex = FullBox("trex", 0, 0, Cat({U32(1), U32(1), U32(1024), U32(7), U32(0)}));
    const Bytes moov = Moov(Cat({Trak(1, Tables({}, {}, {}, false)), Box("mvex", trex)}));
    // moof 1: tfhd default-base-is-moof without sizes (trex's 7); a trun of
    // three samples at data offset D, then a trun without offset that goes on
    // right after them with sizes of its own.
    auto moof1 = [](uint32_t dataOffset) {
        // With flag 0x020000 the data offset in a trun counts from the first byte of the moof.
        const Bytes tfhd = FullBox("tfhd", 0, 0x020000, U32(1));
        // Flag 0x001 says that a data offset is present, and flag 0x200 in the next trun that each
        // sample has its own size.
        const Bytes trun1 = FullBox("trun", 0, 0x001, Cat({U32(3), U32(dataOffset)}));
        const Bytes trun2 = FullBox("trun", 0, 0x200, Cat({U32(2), U32(5), U32(6)}));
        // A traf of another track is not ours.
        const Bytes other = Box("traf", Cat({FullBox("tfhd", 0, 0x020010, Cat({U32(2), U32(99)})),
                                             FullBox("trun", 0, 0, U32(4))}));
        // The foreign traf comes first, so a reader that ignored track ids would list four samples
        // of 99 bytes before ours.
        return Box("moof", Cat({other, Box("traf", Cat({tfhd, trun1, trun2}))}));
    };
    // The data offset has a fixed width, so a trial build with 0 gives the final size. The 8 added
    // below skips the mdat header.
    const uint32_t moof1Size = static_cast<uint32_t>(moof1(0).size());
    const Bytes m1 = Cat({moof1(moof1Size + 8), Box("mdat", Bytes(3 * 7 + 11, 1))});
    // moof 2: tfhd with an explicit base data offset and a default size of 9.
    const uint64_t head = Ftyp().size() + moov.size() + m1.size();
    auto moof2 = [&](uint64_t base) {
        // Flags 0x01 and 0x10 announce the base data offset and the default sample size, in that
        // order. This size of 9 has to win over trex's 7.
        const Bytes tfhd = FullBox("tfhd", 0, 0x000011, Cat({U32(1), U64(base), U32(9)}));
        return Box("moof", Box("traf", Cat({tfhd, FullBox("trun", 0, 0, U32(2))})));
    };
    // The trun in this moof has no data offset, so its samples start at the base itself, just
    // after the header of the second mdat.
    const uint64_t base2 = head + moof2(0).size() + 8;
    const Bytes file = Cat({Ftyp(), moov, m1, moof2(base2), Box("mdat", Bytes(18, 2))});
    const Mp4Audio a = Read(file);
    ASSERT_TRUE(a.Fragmented);
    const uint64_t d1 = Ftyp().size() + moov.size() + moof1Size + 8;
    // The first trun ends at d1 + 3 * 7 = d1 + 21, which is where the second one must carry on.
    const std::vector<std::pair<uint64_t, uint32_t>> want = {
        {d1, 7}, {d1 + 7, 7}, {d1 + 14, 7}, {d1 + 21, 5}, {d1 + 26, 6}, {base2, 9}, {base2 + 9, 9}};
    ASSERT_EQ(a.Samples.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(a.Samples[i].Offset, want[i].first) << i;
        EXPECT_EQ(a.Samples[i].Size, want[i].second) << i;
    }
}

TEST(Mp4Reader, MalformedBoxesAreRefusedWithAReason) {
    const Bytes good = Tables({10}, {{1, 1}}, {0}, false);
    struct Case {
        const char* Name;
        Bytes File;
        const char* Reason;
    };
    // The claimed table would take 4 * 0x40000000 = 2^32 bytes, which is 0 in 32-bit arithmetic. A
    // length check done in 32 bits would accept this empty table.
    Bytes hugeStsz = Cat({FullBox("stsz", 0, 0, Cat({U32(0), U32(0x40000000)})),
                          FullBox("stsc", 0, 0, U32(0)), FullBox("stco", 0, 0, U32(0))});
    // A constant size needs no table, so the box is not too short for its count. The count has to
    // be held against the length of the file instead.
    Bytes constantStsz = Cat({FullBox("stsz", 0, 0, Cat({U32(1), U32(0xFFFFFFFF)})),
                              FullBox("stsc", 0, 0, Cat({U32(1), U32(1), U32(1), U32(1)})),
                              FullBox("stco", 0, 0, Cat({U32(1), U32(0)}))});
    Bytes hugeStco = Cat({FullBox("stsz", 0, 0, Cat({U32(1), U32(1)})),
                          FullBox("stsc", 0, 0, Cat({U32(1), U32(1), U32(1), U32(1)})),
                          FullBox("stco", 0, 0, U32(0x10000000))});
    // The default size is 0, so the samples of hugeTrun take no room and their offsets never reach
    // the end of the file. Only a limit on the count itself can refuse them.
    Bytes trex = FullBox("trex", 0, 0, Cat({U32(1), U32(1), U32(1024), U32(0), U32(0)}));
    Bytes fragMoov = Moov(Cat({Trak(1, {}), Box("mvex", trex)}));
    Bytes hugeTrun = Box("moof", Box("traf", Cat({FullBox("tfhd", 0, 0x020000, U32(1)),
                                                  FullBox("trun", 0, 0, U32(0xFFFFFFFF))})));
    Bytes shortTrun = Box("moof", Box("traf", Cat({FullBox("tfhd", 0, 0x020000, U32(1)),
                                                   FullBox("trun", 0, 0x200, Cat({U32(1000), U32(1)}))})));
    // The base is 2^64 - 1 and the data offset 16, a sum that wraps to 15 in 64 bits. An unchecked
    // addition would land inside the file.
    Bytes farBase = Box("moof", Box("traf", Cat({FullBox("tfhd", 0, 0x000011,
                                                         Cat({U32(1), U64(~0ull), U32(4)})),
                                                 FullBox("trun", 0, 0x001, Cat({U32(1), U32(0x10)}))})));
    Bytes moovBox = Moov(Trak(1, good));
    Bytes cutInside = moovBox;
    const char stco[] = "stco";
    // Finds the type field, and the four bytes before it are the size. The byte at -3 is the
    // second highest, so the size goes from 0x14 to 0x7F0014. The search stops at stco + 4 to
    // leave out the terminating zero of the string.
    const auto at = std::search(cutInside.begin(), cutInside.end(), stco, stco + 4) - cutInside.begin();
    cutInside[static_cast<size_t>(at) - 3] = 0x7F;  // stco's size now runs past stbl
    const Case cases[] = {
        {"size below header", Cat({Ftyp(), U32(4), Bytes{'m', 'o', 'o', 'v'}}), "less than its header"},
        {"64-bit size cut off", Cat({Ftyp(), U32(1), Bytes{'m', 'o', 'o', 'v'}, U32(0)}), "64-bit size"},
        {"64-bit size below header", Cat({Ftyp(), U32(1), Bytes{'m', 'o', 'o', 'v'}, U64(12)}),
         "less than its header"},
        {"no moov", Cat({Ftyp(), Box("mdat", Bytes(10, 0))}), "no 'moov'"},
        {"stsz longer than its box", Cat({Ftyp(), Moov(Trak(1, hugeStsz))}), "'stsz' box is shorter"},
        {"constant size, 2^32-1 samples", Cat({Ftyp(), Moov(Trak(1, constantStsz))}),
         "more than the file has bytes"},
        {"stco longer than its box", Cat({Ftyp(), Moov(Trak(1, hugeStco))}), "'stco' box is shorter"},
        {"trun of 2^32-1 default samples", Cat({Ftyp(), fragMoov, hugeTrun}), "more than the file"},
        {"trun shorter than its samples", Cat({Ftyp(), fragMoov, shortTrun}), "'trun' box is shorter"},
        {"tfhd base past the file", Cat({Ftyp(), fragMoov, farBase}), "past the end of the file"},
        {"box past its parent", Cat({Ftyp(), cutInside}), "ends past its parent"},
    };
    // The reason is matched as a part of the message, which shows that the intended check refused
    // the file and not an earlier one. The fuzz check must return null here too, since a clean
    // refusal keeps its rules.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Mp4Audio a;
        std::string error;
        EXPECT_FALSE(ReadMp4(c.File.data(), c.File.size(), &a, &error));
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        EXPECT_EQ(mp4fuzz::CheckMp4Input(c.File.data(), c.File.size()), nullptr);
    }
}

TEST(Mp4Reader, SamplesPastTheFileAreDroppedAndCounted) {
    // Sizes 4, 2^32-1, 4: the second runs past the file, so it and the
    // third are dropped. A size 0 sample stays (the tool skips it).
    auto build = [](uint64_t base) {
        return Cat({Ftyp(), Moov(Trak(1, Tables({0, 4, 0xFFFFFFFF, 4}, {{1, 4}}, {base}, false)))});
    };
    // The 8 is the header of the mdat that follows, so base is the first byte of its payload.
    const uint64_t base = build(0).size() + 8;
    const Bytes file = Cat({build(base), Box("mdat", Bytes(8, 0))});
    const Mp4Audio a = Read(file);
    ASSERT_EQ(a.Samples.size(), 2u);
    // The empty sample takes no room, so the next one starts at base as well.
    EXPECT_EQ(a.Samples[0].Size, 0u);
    EXPECT_EQ(a.Samples[1].Offset, base);
    EXPECT_EQ(a.SamplesPastEnd, 2u);

    // A truncated mdat (the top-level box is clipped to the file) and a
    // box of size 0 running to the end of the file.
    const Bytes cut(file.begin(), file.end() - 6);
    // Two of the eight payload bytes are left. The 4-byte sample at base no longer fits, and only
    // the empty one stays.
    EXPECT_EQ(Read(cut).Samples.size(), 1u);
    // This header is also 8 bytes long, so base still points at the payload.
    Bytes sizeZero = Cat({build(base), U32(0), Bytes{'m', 'd', 'a', 't'}, Bytes(8, 0)});
    EXPECT_EQ(Read(sizeZero).Samples.size(), 2u);
}

TEST(Mp4Reader, FindsTheAacSoundTrackOrReportsNone) {
    // The sample entry is still mp4a with a valid config, so only the handler type keeps this
    // track from being chosen.
    const Bytes video = Trak(1, Tables({1}, {{1, 1}}, {0}, false), {}, "vide");
    const Bytes none = Cat({Ftyp(), Moov(video)});
    // A file without a sound track is read successfully, and the caller learns of it from
    // HaveTrack.
    const Mp4Audio a = Read(none);
    EXPECT_FALSE(a.HaveTrack);
    EXPECT_TRUE(a.Samples.empty());
    // A video track first, then the sound track.
    const Bytes both = Cat({Ftyp(), Moov(Cat({video, Trak(2, {}, {}, "soun", {0x11, 0x88})}))});
    const Mp4Audio b = Read(both);
    ASSERT_TRUE(b.HaveTrack);
    // The mp4a entry keeps its default fields of 44100 Hz and two channels, so 48000 Hz and one
    // channel can only come from the AudioSpecificConfig in the esds.
    EXPECT_EQ(b.Config.SampleRate, 48000);
    EXPECT_EQ(b.Config.ChannelConfig, 1);
    EXPECT_TRUE(LooksLikeMp4(both.data(), both.size()));
    const uint8_t adts[8] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0};
    EXPECT_FALSE(LooksLikeMp4(adts, sizeof adts));
    EXPECT_FALSE(LooksLikeMp4(reinterpret_cast<const uint8_t*>("ADIF...."), 8));
}

// The fuzz target's seeds and kept findings (tests/fuzz/mp4_seeds/,
// tests/fuzz/mp4_regressions/) through the same rules.
TEST(Mp4Reader, FuzzSeedsKeepTheRules) {
    namespace fs = std::filesystem;
    // Counted so that the test fails when the directories are missing or empty, where the loops
    // would otherwise pass without checking anything.
    size_t files = 0;
    for (const char* dir : {"tests/fuzz/mp4_seeds", "tests/fuzz/mp4_regressions"}) {
        // With an error code, a directory that cannot be opened gives an empty range instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(FIXAAC_SOURCE_DIR) / dir, ec)) {
            if (!e.is_regular_file() || e.path().extension() == ".md") continue;
            std::ifstream in(e.path(), std::ios::binary);
            // Each file is parsed once per prefix length, from 0 up to its full size, so the work
            // grows faster than the file. Large seeds would slow this test down noticeably.
            const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Every prefix too: truncation at every byte.
            for (size_t n = 0; n <= data.size(); ++n)
                ASSERT_EQ(mp4fuzz::CheckMp4Input(data.data(), n), nullptr) << e.path() << " " << n;
            ++files;
        }
    }
    EXPECT_GE(files, 3u);
    // Empty input with a null pointer must be accepted by the check too.
    EXPECT_EQ(mp4fuzz::CheckMp4Input(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace fixaac::tool

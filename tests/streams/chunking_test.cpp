// The PCM of a stream must not depend on how the host cuts it into chunks,
// nor on which of the two decode calls it uses, nor on the transport (plain
// ADTS, CRC-protected ADTS, several raw data blocks per ADTS frame, ADIF).
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "stream_set.h"

namespace teststreams {
namespace {

std::string Describe(const ExportDecode& d) {
    std::ostringstream text;
    text << d.Calls << " calls, results";
    for (const auto& [code, calls] : d.Results) text << ' ' << code << 'x' << calls;
    text << ", last " << d.LastResult;
    if (!d.Error.empty()) text << ", " << d.Error;
    return text.str();
}

// A valid stream gives only 0 and "need more data", and 0 on the last call.
void ExpectCleanRun(const ExportDecode& d, const std::string& how) {
    EXPECT_TRUE(d.Error.empty()) << how << ": " << d.Error;
    for (const auto& [code, calls] : d.Results)
        EXPECT_TRUE(code == AAC_DEC_OK || code == AAC_DEC_NEED_MORE_DATA) << how << ": " << Describe(d);
    EXPECT_EQ(d.LastResult, AAC_DEC_OK) << how << ": " << Describe(d);
}

TEST(StreamChunking, EveryChunkingAndBothCallsGiveTheSamePcm) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    long frames = 0;
    for (const StreamInfo& info : set.Streams) {
        SCOPED_TRACE(info.File);
        const std::vector<uint8_t>& s = set.Bytes.at(info.File);
        std::vector<int32_t> blocks;
        ASSERT_TRUE(ReadBlockCounts(set.Dir + "/" + info.File + ".blocks", &blocks));
        const long decoded = static_cast<long>(ExpectedConsumption(blocks, ShortLastBlockWaits(info)).size());

        const ExportDecode whole = DecodeInChunks(s, 0, info.Frames);
        ExpectCleanRun(whole, "whole stream");
        EXPECT_EQ(whole.Channels, info.Channels);
        EXPECT_EQ(whole.SampleRate, info.Rate);
        // The first frame is written but not counted.
        EXPECT_EQ(static_cast<long>(whole.Pcm.size()), (decoded - 1) * 1024 * info.Channels);

        // The exported call and the driver called directly agree.
        const DirectDecode direct = DecodeDirect(s, info.Channels);
        const size_t first = static_cast<size_t>(1024 * info.Channels);
        if (direct.Pcm.size() >= first) {
            const std::vector<int16_t> counted(direct.Pcm.begin() + static_cast<long>(first), direct.Pcm.end());
            EXPECT_EQ(FirstDifference(counted, whole.Pcm), -1) << "AAC_DEC_Decode against DecodeFrame";
        }

        struct Way {
            std::string Name;
            ExportDecode Run;
        };
        const Way ways[] = {
            {"chunks of 1", DecodeInChunks(s, 1, info.Frames)},
            {"chunks of 7", DecodeInChunks(s, 7, info.Frames)},
            {"chunks of 100", DecodeInChunks(s, 100, info.Frames)},
            {"chunks of 333", DecodeInChunks(s, 333, info.Frames)},
            {"chunks of 4096", DecodeInChunks(s, 4096, info.Frames)},
            {"random chunks up to 40", DecodeInRandomChunks(s, 0x2545F491u ^ static_cast<uint32_t>(s.size()),
                                                             40, info.Frames)},
            {"random chunks up to 2000", DecodeInRandomChunks(s, 0x9E3779B9u ^ static_cast<uint32_t>(s.size()),
                                                               2000, info.Frames)},
            {"Decode_Frame, chunks of 1000", DecodeThroughFrameCall(s, 1000, 0)},
            {"Decode_Frame, chunks of 4096", DecodeThroughFrameCall(s, 4096, 0)},
            {"Decode_Frame, whole stream", DecodeThroughFrameCall(s, 0, 0)},
        };
        for (const Way& w : ways) {
            ExpectCleanRun(w.Run, w.Name);
            const long at = FirstDifference(w.Run.Pcm, whole.Pcm);
            EXPECT_EQ(at, -1) << w.Name << ": " << w.Run.Pcm.size() << " samples against " << whole.Pcm.size()
                              << ", first difference at sample " << at;
        }

        // A capacity of 4096 bytes (AAC_DEC_GetSize of 13) lets each call
        // count one stereo or two mono frames; the frames still staged when
        // the input runs out are never decoded, so the PCM is a prefix.
        const ExportDecode small = DecodeThroughFrameCall(s, 1000, 13);
        EXPECT_TRUE(small.Error.empty()) << small.Error;
        EXPECT_LE(small.Pcm.size(), whole.Pcm.size());
        std::vector<int16_t> prefix(whole.Pcm.begin(),
                                    whole.Pcm.begin() + static_cast<long>(std::min(small.Pcm.size(), whole.Pcm.size())));
        EXPECT_EQ(FirstDifference(small.Pcm, prefix), -1) << "capacity 4096";
        // Frames still staged at the end: at most what 4608 bytes can hold.
        EXPECT_GT(small.Pcm.size() + static_cast<size_t>(4608 / 9 + 1) * 1024 * info.Channels, whole.Pcm.size());
        frames += decoded;
    }
    std::printf("[ streams  ] chunking: %zu streams, %ld frames, the whole stream and 11 other ways each\n", set.Streams.size(), frames);
}

// A derived stream carries the raw data blocks of its base stream in another
// transport; its PCM must be exactly the base stream's. An ADIF stream whose
// last block is shorter than 9 bytes leaves that block staged, one frame less.
TEST(StreamChunking, DerivedStreamsGiveExactlyTheirTwinsPcm) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    int derived = 0;
    for (const StreamInfo& info : set.Streams) {
        if (info.Twin.empty()) continue;
        SCOPED_TRACE(info.File + " against " + info.Twin);
        ASSERT_EQ(set.Bytes.count(info.Twin), 1u);
        const StreamInfo* twin = nullptr;
        for (const StreamInfo& t : set.Streams)
            if (t.File == info.Twin) twin = &t;
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(info.Rate, twin->Rate);
        EXPECT_EQ(info.Channels, twin->Channels);
        EXPECT_EQ(info.Frames, twin->Frames);
        const ExportDecode mine = DecodeInChunks(set.Bytes.at(info.File), 0, info.Frames);
        const ExportDecode theirs = DecodeInChunks(set.Bytes.at(info.Twin), 0, twin->Frames);
        std::vector<int32_t> blocks;
        ASSERT_TRUE(ReadBlockCounts(set.Dir + "/" + info.File + ".blocks", &blocks));
        const long missing = static_cast<long>(blocks.size() - ExpectedConsumption(blocks, ShortLastBlockWaits(info)).size());
        ASSERT_EQ(static_cast<long>(theirs.Pcm.size()) - static_cast<long>(mine.Pcm.size()),
                  missing * 1024 * info.Channels);
        const std::vector<int16_t> prefix(theirs.Pcm.begin(), theirs.Pcm.begin() + static_cast<long>(mine.Pcm.size()));
        EXPECT_EQ(FirstDifference(mine.Pcm, prefix), -1);
        // The same holds when the derived stream arrives in small chunks.
        const ExportDecode chunked = DecodeInChunks(set.Bytes.at(info.File), 333, info.Frames);
        EXPECT_EQ(FirstDifference(chunked.Pcm, mine.Pcm), -1) << "chunks of 333";
        ++derived;
    }
    EXPECT_GT(derived, 0);
    std::printf("[ streams  ] %d derived streams decode to their twins' PCM\n", derived);
}

}  // namespace
}  // namespace teststreams

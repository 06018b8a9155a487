// Every raw data block of every test stream goes through the frame driver
// and must come out consumed to the byte: the END element of a block ends in
// its last byte, so one misread bit anywhere in the side information or the
// spectrum shows up as a wrong count or a failing block.
#include <cstdio>

#include "stream_set.h"

namespace teststreams {
namespace {

// Checks the per-block counts of a stream against its own ADTS headers, so
// that the counts the remuxer wrote are not taken on trust: the blocks of
// each frame must add up to its aac_frame_length, and their number must be
// number_of_raw_data_blocks_in_frame + 1.
void ExpectCountsMatchAdtsHeaders(const std::vector<uint8_t>& s, const std::vector<int32_t>& blocks,
                                  const std::string& file) {
    size_t pos = 0;
    size_t b = 0;
    while (pos + 7 <= s.size()) {
        ASSERT_TRUE(s[pos] == 0xFF && (s[pos + 1] & 0xF6) == 0xF0) << file << ": no ADTS header at " << pos;
        const int32_t length = ((s[pos + 3] & 3) << 11) | (s[pos + 4] << 3) | (s[pos + 5] >> 5);
        const int count = (s[pos + 6] & 3) + 1;
        int32_t sum = 0;
        for (int k = 0; k < count; ++k) {
            ASSERT_LT(b, blocks.size()) << file;
            sum += blocks[b++];
        }
        ASSERT_EQ(sum, length) << file << ": blocks of the frame at byte " << pos;
        pos += static_cast<size_t>(length);
    }
    EXPECT_EQ(pos, s.size()) << file;
    EXPECT_EQ(b, blocks.size()) << file;
}

TEST(StreamParser, EveryBlockOfEveryStreamIsConsumedExactly) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    int streams = 0;
    long frames = 0;
    long bytes = 0;
    for (const StreamInfo& info : set.Streams) {
        SCOPED_TRACE(info.File);
        const std::vector<uint8_t>& s = set.Bytes.at(info.File);
        std::vector<int32_t> blocks;
        ASSERT_TRUE(ReadBlockCounts(set.Dir + "/" + info.File + ".blocks", &blocks))
            << MissingStreamsHelp(set.Dir, "no " + info.File + ".blocks");
        ASSERT_EQ(static_cast<int>(blocks.size()), info.Frames);
        const bool adif = s.size() >= 4 && s[0] == 'A' && s[1] == 'D' && s[2] == 'I' && s[3] == 'F';
        if (!adif) ExpectCountsMatchAdtsHeaders(s, blocks, info.File);

        const std::vector<int32_t> expected = ExpectedConsumption(blocks, ShortLastBlockWaits(info));
        const DirectDecode d = DecodeDirect(s, info.Channels);
        EXPECT_EQ(d.FailedCall, -1) << "block " << d.FailedCall << " of " << blocks.size()
                                    << " failed with " << d.FailCode;
        size_t mismatch = 0;
        while (mismatch < d.Consumed.size() && mismatch < expected.size() &&
               d.Consumed[mismatch] == expected[mismatch])
            ++mismatch;
        if (mismatch < expected.size()) {
            ADD_FAILURE() << "block " << mismatch << ": consumed "
                          << (mismatch < d.Consumed.size() ? std::to_string(d.Consumed[mismatch]) : "nothing")
                          << " bytes, the block has " << expected[mismatch];
        }
        EXPECT_EQ(d.Consumed.size(), expected.size());
        int64_t total = 0;
        for (int32_t c : d.Consumed) total += c;
        EXPECT_EQ(d.LeftOver, static_cast<int64_t>(s.size()) - total);
        EXPECT_EQ(d.SampleRate, info.Rate);
        EXPECT_EQ(d.Channels, info.Channels);
        ++streams;
        frames += static_cast<long>(d.Consumed.size());
        bytes += static_cast<long>(total);
    }
    std::printf("[ streams  ] parser exactness: %d streams, %ld raw data blocks, %ld bytes consumed\n",
                streams, frames, bytes);
}

// The streams are meant to reach every tool of the decoder; this guards the
// test set as much as the decoder: if an encoder change stops producing a
// tool, the set no longer proves anything about it.
TEST(StreamParser, TheSetReachesEveryToolAndWindow) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    BlockStats all;
    std::printf("[ streams  ] %-24s %6s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s %5s\n", "stream", "frames",
                "short", "start", "stop", "kbd", "sine", "ms1", "ms2", "is", "ms2is", "pns", "tns", "pred");
    for (const StreamInfo& info : set.Streams) {
        if (!info.Twin.empty()) continue;  // derived streams repeat their twin's blocks
        const DirectDecode d = DecodeDirect(set.Bytes.at(info.File), info.Channels);
        const BlockStats& s = d.Stats;
        std::printf("[ streams  ] %-24s %6d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d\n",
                    info.File.c_str(), s.Frames, s.EightShort, s.LongStart, s.LongStop, s.KbdShape,
                    s.SineShape, s.MsMask1, s.MsMask2, s.Intensity, s.Ms2Intensity, s.Noise, s.Tns,
                    s.Prediction);
        all.Frames += s.Frames;
        all.EightShort += s.EightShort;
        all.LongStart += s.LongStart;
        all.LongStop += s.LongStop;
        all.KbdShape += s.KbdShape;
        all.SineShape += s.SineShape;
        all.MsMask1 += s.MsMask1;
        all.MsMask2 += s.MsMask2;
        all.Intensity += s.Intensity;
        all.Ms2Intensity += s.Ms2Intensity;
        all.Noise += s.Noise;
        all.Tns += s.Tns;
        all.Prediction += s.Prediction;
        if (info.Has("pns")) {
            EXPECT_GT(s.Noise, 0) << info.File << " asked the encoder for noise substitution";
        }
        if (info.Has("main")) {
            EXPECT_GT(s.Prediction, 0) << info.File << " asked for Main-profile prediction";
        }
    }
    EXPECT_GT(all.EightShort, 0);
    EXPECT_GT(all.LongStart, 0);
    EXPECT_GT(all.LongStop, 0);
    EXPECT_GT(all.KbdShape, 0);
    EXPECT_GT(all.SineShape, 0);
    EXPECT_GT(all.MsMask1, 0);
    EXPECT_GT(all.MsMask2, 0);
    EXPECT_GT(all.Intensity, 0);
    EXPECT_GT(all.Noise, 0);
    EXPECT_GT(all.Tns, 0);
}

}  // namespace
}  // namespace teststreams

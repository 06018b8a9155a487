#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/stream_calls.h"
#include "fixaac/fixaac.h"
#include "state/decoder_state.h"
#include "support/adif_builder.h"
#include "support/adts_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoder {
    AacDecHandle* H = nullptr;
    std::vector<int16_t> Pcm = std::vector<int16_t>(64 * 2048, 0x5555);
    PcmOutput Out{};
    Decoder() {
        EXPECT_EQ(AAC_DEC_Init(&H), AAC_DEC_OK);
        Out.Buffer = Pcm.data();
    }
    ~Decoder() { AAC_DEC_Cleanup(&H); }
    int Decode(const Bytes& b, size_t from = 0, size_t n = SIZE_MAX) {
        if (n == SIZE_MAX) n = b.size() - from;
        return AAC_DEC_Decode(H, b.data() + from, static_cast<int32_t>(n), &Out);
    }
    int DecodeFrame(const Bytes& b, size_t from = 0, size_t n = SIZE_MAX) {
        if (n == SIZE_MAX) n = b.size() - from;
        return AAC_DEC_Decode_Frame(H, b.data() + from, static_cast<int32_t>(n), &Out);
    }
};

Bytes Frames(int channels, int n, bool crc = false) {
    Bytes s;
    adts::Append(&s, adts::SilentFrame(channels, crc), n);
    return s;
}

TEST(StreamCalls, ArgumentChecks) {
    Decoder d;
    const Bytes b = Frames(2, 1);
    PcmOutput noBuffer{};
    EXPECT_EQ(AAC_DEC_Decode(nullptr, b.data(), 10, &d.Out), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_Decode(d.H, nullptr, 10, &d.Out), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_Decode(d.H, b.data(), 10, nullptr), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_Decode(d.H, b.data(), 10, &noBuffer), AAC_DEC_NULL_ARGUMENT);
    EXPECT_EQ(AAC_DEC_Decode(d.H, b.data(), 0, &d.Out), AAC_DEC_BAD_INPUT);
    EXPECT_EQ(AAC_DEC_Decode(d.H, b.data(), -1, &d.Out), AAC_DEC_BAD_INPUT);
    EXPECT_EQ(AAC_DEC_Decode_Frame(d.H, b.data(), 0, &d.Out), AAC_DEC_BAD_INPUT);
    EXPECT_EQ(d.H->StagedBytes, 0);
}

TEST(StreamCalls, FewBytesAreStagedWithoutAFrameAttempt) {
    Decoder d;
    const Bytes b = Frames(2, 3);
    d.Out.OutBytes = 99;
    EXPECT_EQ(d.Decode(b, 0, 8), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 0);
    EXPECT_EQ(d.H->StagedBytes, 8);
    EXPECT_EQ(d.Decode(b, 8), AAC_DEC_OK);  // completes the first frame from the staged bytes
    EXPECT_EQ(d.Out.OutBytes, 2 * 4096);
    EXPECT_EQ(d.H->FrameCount, 3);
}

TEST(StreamCalls, FirstFrameIsWrittenButNotCounted) {
    Decoder d;
    EXPECT_EQ(d.Decode(Frames(2, 5)), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 4 * 4096);
    EXPECT_EQ(d.Out.SampleRate, 44100);
    EXPECT_EQ(d.Out.Channels, 2);
    EXPECT_EQ(d.Out.BlockAlign, 4);
    EXPECT_EQ(d.Out.BitsPerSample, 16);
    std::fill(d.Pcm.begin(), d.Pcm.end(), 0x5555);
    EXPECT_EQ(d.Decode(Frames(2, 3)), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 3 * 4096);
    EXPECT_EQ(d.Pcm[3 * 2048], 0x5555);  // nothing written past the counted frames
    ASSERT_EQ(AAC_DEC_Reset(&d.H), AAC_DEC_OK);
    EXPECT_EQ(d.Decode(Frames(1, 3)), AAC_DEC_OK);  // format detected again, first frame again uncounted
    EXPECT_EQ(d.Out.OutBytes, 2 * 2048);
    EXPECT_EQ(d.Out.Channels, 1);
}

TEST(StreamCalls, AChunkEndingInsideAFrameKeepsItFromItsSync) {
    Decoder d;
    const Bytes b = Frames(2, 3);
    const size_t frame = b.size() / 3;
    EXPECT_EQ(d.Decode(b, 0, frame + 9), AAC_DEC_NEED_MORE_DATA);
    EXPECT_EQ(d.H->StagedBytes, 9);
    EXPECT_EQ(d.Decode(b, frame + 9), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 2 * 4096);
}

TEST(StreamCalls, BytesWithoutSyncAreDropped) {
    Decoder d;
    Bytes junk(300);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i % 0xF0);
    EXPECT_EQ(d.Decode(junk), AAC_DEC_NEED_MORE_DATA);
    EXPECT_EQ(d.H->StagedBytes, 0);
    EXPECT_EQ(d.H->SyncOffset, 300);
}

TEST(StreamCalls, GarbageBeforeTheFirstSyncIsSkipped) {
    Decoder d;
    Bytes b(37, 0x11);
    adts::Append(&b, Frames(2, 3));
    EXPECT_EQ(d.Decode(b), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 2 * 4096);
}

TEST(StreamCalls, HeaderOnlyFrameIsSteppedOver) {
    Decoder d;
    Bytes b = adts::Header(adts::HeaderFields{}, 0);
    adts::Append(&b, Frames(2, 3));
    EXPECT_EQ(d.Decode(b), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 2 * 4096);
    EXPECT_EQ(d.H->FrameCount, 3);
}

TEST(StreamCalls, InvalidHeaderResumesSevenBytesAfterItsSync) {
    adts::HeaderFields bad;
    bad.Profile = 2;
    const Bytes badFrame = adts::Frame(bad, adts::SilentBlock(2));
    {
        Decoder d;
        Bytes b = badFrame;
        adts::Append(&b, Frames(2, 3));
        EXPECT_EQ(d.Decode(b), AAC_DEC_OK);
        EXPECT_EQ(d.Out.OutBytes, 2 * 4096);
    }
    {
        Decoder d;  // nothing decodes after it: the result is the skip's
        Bytes b = adts::Header(bad, 1);
        b.push_back(0);
        adts::Append(&b, Bytes(4, 0));
        EXPECT_EQ(d.Decode(b), AAC_DEC_BAD_INPUT);
    }
}

// What each core result does to the read position (the rows of
// kCoreResultTable in api/stream_calls.h), with two bytes of junk before the
// sync: 9 bytes from the sync are staged, so the frame loop ends after one
// attempt and what stays staged shows the step taken.
TEST(StreamCalls, EachCoreResultStepsAsItsRowSays) {
    auto frame = [](int config, int profile, int length) {
        adts::HeaderFields f;
        f.ChannelConfig = config;
        f.Profile = profile;
        f.FrameLength = length;
        Bytes b = {0x11, 0x22};
        adts::Append(&b, adts::Header(f, 2));
        b.push_back(0x02);  // ID_SCE with element_instance_tag 1
        b.push_back(0x00);
        return b;
    };
    struct Case {
        const char* what;
        Bytes staged;
        int result;
        int32_t left;  // bytes staged after the call
    };
    const Case cases[] = {
        {"element (-5): 2 bytes past the sync", frame(1, 1, 9), AAC_DEC_BAD_INPUT, 11 - 2 - 2},
        {"header (-3): 7 bytes past the sync", frame(1, 2, 9), AAC_DEC_BAD_INPUT, 11 - 2 - 7},
        {"channels (-15): 7 bytes past the sync", frame(3, 1, 9), AAC_DEC_STREAM_ERROR, 11 - 2 - 7},
        {"need data (-1): kept from the sync", frame(1, 1, 100), AAC_DEC_NEED_MORE_DATA, 11 - 2},
        {"no sync (-1): nothing kept", Bytes(11, 0x33), AAC_DEC_NEED_MORE_DATA, 0},
    };
    for (const Case& c : cases) {
        Decoder d;
        EXPECT_EQ(d.Decode(c.staged), c.result) << c.what;
        EXPECT_EQ(d.H->StagedBytes, c.left) << c.what;
        EXPECT_EQ(d.Out.OutBytes, 0) << c.what;
    }
}

// The first block of a four-block frame is refused (-5). Its other blocks
// cannot be found; read from 2 bytes past the sync as if they were blocks,
// the header's last byte (0xFF) would pass for an END element and count as a
// decoded frame. Instead the next sync is searched: exactly the three good
// frames after it decode.
TEST(StreamCalls, ARefusedBlockDoesNotMakeTheHeaderAFrame) {
    adts::HeaderFields f;
    f.RawBlocks = 4;
    BitWriter tagOne;
    tagOne.Put(0, 3);
    tagOne.Put(1, 4);
    tagOne.Put(0, 9);
    Bytes payload = tagOne.Bytes;
    adts::Append(&payload, adts::SilentBlock(2), 3);
    Bytes b = adts::Header(f, static_cast<int>(payload.size()));
    ASSERT_EQ(b[6], 0xFF);
    adts::Append(&b, payload);
    adts::Append(&b, Frames(2, 3));
    Decoder d;
    EXPECT_EQ(d.Decode(b), AAC_DEC_OK);
    EXPECT_EQ(d.H->FrameCount, 3);
    EXPECT_EQ(d.Out.OutBytes, 2 * 4096);
}

// A later block refused for its channel count (the state is set by hand: a
// frame with blocks pending and nothing left of its length). Such a step
// once took the read position past the staged bytes, which the range test
// of the pass end catches; now the blocks of an ADTS frame are never taken
// for a bare header and a refused block steps no further than its frame's
// end, so nothing is stepped over: result 5, all 9 bytes stay staged, and
// the next call goes on.
TEST(StreamCalls, PassEndRangeTestCatchesANegativeRemainder) {
    Decoder d;
    d.H->Format = 1;
    d.H->RawBlocksLeft = 2;
    d.H->Channels = 3;
    const Bytes b = {0xFF, 0xF1, 0, 0, 0, 0, 0, 0xFF, 0xF1};
    EXPECT_EQ(d.Decode(b), AAC_DEC_STREAM_ERROR);
    EXPECT_EQ(d.H->StagedBytes, 9);
    EXPECT_EQ(d.H->RawBlocksLeft, 0);
    // The second pair FF F1 is taken for a header and refused; the step of 7
    // bytes lands in the first frame, so the other two decode.
    EXPECT_EQ(d.Decode(Frames(2, 3)), AAC_DEC_OK);
    EXPECT_EQ(d.H->FrameCount, 2);
    EXPECT_EQ(d.Out.Channels, 2);
}

// A handle whose core is missing: DecodeFrame reports AAC_ERR_NULL and the
// call returns 1 at once instead of trying the same bytes again.
TEST(StreamCalls, MissingCoreReturnsNullArgument) {
    Decoder d;
    fixaac::CoreState* core = d.H->Core;
    d.H->Core = nullptr;
    EXPECT_EQ(d.Decode(Frames(2, 2)), AAC_DEC_NULL_ARGUMENT);
    d.H->Core = core;
}

// Which fields of PcmOutput each call writes, and when.
TEST(StreamCalls, OutputFieldsWrittenByEachCall) {
    Decoder d;
    const PcmOutput sentinel{d.Pcm.data(), 11, 99, 12, 13, 14, 15, 16, 17, 18};
    d.Out = sentinel;
    EXPECT_EQ(d.Decode(Frames(2, 1), 0, 8), AAC_DEC_OK);  // no frame attempt
    EXPECT_EQ(d.Out.OutBytes, 0);
    EXPECT_EQ(d.Out.SampleRate, 11);
    EXPECT_EQ(d.Out.BitsPerSample, 12);
    EXPECT_EQ(d.Out.BlockAlign, 13);
    EXPECT_EQ(d.Out.Channels, 14);
    adts::HeaderFields bad;
    bad.Profile = 2;
    EXPECT_NE(d.Decode(adts::Frame(bad, adts::SilentBlock(2))), AAC_DEC_OK);
    EXPECT_EQ(d.H->FrameCount, 0);  // no frame decoded
    EXPECT_EQ(d.Out.SampleRate, 11);
    EXPECT_EQ(d.Out.Channels, 14);
    EXPECT_EQ(d.Decode(Frames(1, 2)), AAC_DEC_OK);
    EXPECT_EQ(d.Out.SampleRate, 44100);
    EXPECT_EQ(d.Out.BitsPerSample, 16);
    EXPECT_EQ(d.Out.BlockAlign, 2);
    EXPECT_EQ(d.Out.Channels, 1);
    // AAC_DEC_Decode leaves the last four alone; the frame call writes three.
    EXPECT_EQ(d.Out.Reserved, 15);
    EXPECT_EQ(d.Out.OutSamples, 16);
    EXPECT_EQ(d.Out.OutFrames, 17);
    EXPECT_EQ(d.Out.InputLeft, 18);
    int32_t size = 0;
    AAC_DEC_GetSize(&d.H, 100000, &size);
    EXPECT_EQ(d.DecodeFrame(Frames(1, 2)), AAC_DEC_OK);
    EXPECT_EQ(d.Out.Reserved, 15);
    EXPECT_EQ(d.Out.OutSamples, 2 * 1024);
    EXPECT_EQ(d.Out.OutFrames, 2);
    EXPECT_EQ(d.Out.InputLeft, 0);
}

// The snapshot the calls take after a frame follows the frame's header, and
// the calls hand it on to the caller's record.
TEST(StreamCalls, FrameInfoFollowsTheDecodedHeader) {
    struct Case {
        int rateIndex, channels, profile;
        int32_t rate;
    };
    const Case cases[] = {{3, 1, 1, 48000}, {8, 2, 1, 16000}, {11, 2, 0, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        adts::HeaderFields f;
        f.RateIndex = c.rateIndex;
        f.ChannelConfig = c.channels;
        f.Profile = c.profile;
        Bytes b;
        adts::Append(&b, adts::Frame(f, adts::SilentBlock(c.channels)), 2);
        Decoder d;
        ASSERT_EQ(d.Decode(b), AAC_DEC_OK);
        fixaac::FrameInfo info{};
        fixaac::TakeFrameInfo(d.H, &info);
        const int32_t spf = c.channels * 1024;
        const int32_t expected[9] = {0, c.channels, c.rate, c.rate, 16, spf, c.profile, 0, 0};
        EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0);
        EXPECT_EQ(d.Out.SampleRate, c.rate);
        EXPECT_EQ(d.Out.Channels, c.channels);
        EXPECT_EQ(d.Out.BlockAlign, 2 * c.channels);
        EXPECT_EQ(d.Out.OutBytes, 2 * spf);
    }
    fixaac::FrameInfo info;
    std::memset(&info, 0x7F, sizeof info);
    fixaac::TakeFrameInfo(nullptr, &info);
    const int32_t zeros[9] = {};
    EXPECT_EQ(std::memcmp(&info, zeros, sizeof zeros), 0);
}

TEST(StreamCalls, CrcProtectedStreamDecodesToItsLastFrame) {
    Decoder d;
    EXPECT_EQ(d.Decode(Frames(2, 4, true)), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 3 * 4096);
    EXPECT_EQ(d.H->StagedBytes, 0);
}

// Multi-block and CRC frames decode the same number of frames whatever the
// chunking: a frame is tested for completeness once, with its real header.
TEST(StreamCalls, ChunkingDoesNotChangeWhatIsDecoded) {
    adts::HeaderFields multi;
    multi.RawBlocks = 3;
    Bytes streams[3] = {Frames(2, 6), Frames(2, 6, true), {}};
    adts::Append(&streams[2], adts::Frame(multi, adts::SilentBlock(2)), 4);
    const int blocks[3] = {6, 6, 12};
    for (int s = 0; s < 3; ++s) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{333}, size_t{100000}}) {
            Decoder d;
            int32_t counted = 0;
            for (size_t at = 0; at < streams[s].size(); at += chunk) {
                d.Decode(streams[s], at, std::min(chunk, streams[s].size() - at));
                counted += d.Out.OutBytes;
            }
            EXPECT_EQ(counted, (blocks[s] - 1) * 4096) << "stream " << s << " chunk " << chunk;
            EXPECT_EQ(d.H->FrameCount, blocks[s]);
        }
    }
}

// ADIF blocks carry no length: a block cut by the end of the staged bytes
// waits for more input instead of being stepped over as corrupt, and the
// header itself may arrive in pieces.
TEST(StreamCalls, AdifStreamDecodesTheSameInAnyChunking) {
    adif::PceSpec cpe;
    cpe.Front = 1;
    cpe.FrontCpe = 1;
    adif::PceSpec mono48;  // two of these: a cut second PCE must not look like a refused header
    mono48.Front = 1;
    mono48.RateIndex = 3;
    for (const Bytes& header : {adif::AdifHeader({cpe}), adif::AdifHeader({mono48, mono48})})
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{333}, size_t{100000}}) {
        Bytes stream = header;
        adts::Append(&stream, adts::SilentBlock(2), 20);
        Decoder d;
        int32_t counted = 0;
        int last = 0;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            last = d.Decode(stream, at, std::min(chunk, stream.size() - at));
            counted += d.Out.OutBytes;
        }
        EXPECT_EQ(counted, 19 * 4096) << chunk;
        EXPECT_EQ(d.H->FrameCount, 20) << chunk;
        EXPECT_EQ(d.H->StagedBytes, 0) << chunk;
        EXPECT_EQ(last, AAC_DEC_OK) << chunk;
        EXPECT_EQ(d.Out.Channels, 2);
    }
}

// The largest ADIF block of a mono stream is 768 bytes. A block that fails
// while fewer than that are staged from its own start waits for more input,
// also when the header was read in the same call (its bytes do not count).
TEST(StreamCalls, AdifBlockCutAfterTheHeaderWaitsForItsRest) {
    adif::PceSpec mono;
    mono.Front = 1;
    const Bytes header = adif::AdifHeader({mono});
    BitWriter w;
    adts::PutSilentSce(&w);
    for (int fill : {269, 269, 215}) {  // count 15 with esc_count fill - 14
        w.Put(6, 3);
        w.Put(15, 4);
        w.Put(static_cast<uint32_t>(fill - 14), 8);
        for (int i = 0; i < fill; ++i) w.Put(0xA5, 8);
    }
    adts::PutEnd(&w);
    const Bytes longBlock = w.Bytes;
    // Cut 3 bytes before the block's end: fewer than 768 bytes from the
    // block's start, more from the header's.
    const size_t cut = header.size() + longBlock.size() - 3;
    ASSERT_LT(longBlock.size(), 768u);
    ASSERT_GE(cut, 768u);
    Bytes stream = header;
    adts::Append(&stream, longBlock);
    adts::Append(&stream, adts::SilentBlock(1), 2);
    Decoder d;
    EXPECT_EQ(d.Decode(stream, 0, cut), AAC_DEC_NEED_MORE_DATA);
    EXPECT_EQ(d.H->StagedBytes, static_cast<int32_t>(cut));
    EXPECT_EQ(d.H->Format, 0);  // the header is read again with its block
    EXPECT_EQ(d.Decode(stream, cut), AAC_DEC_OK);
    EXPECT_EQ(d.H->FrameCount, 3);
    EXPECT_EQ(d.Out.OutBytes, 2 * 2048);
}

// A PCE with a front SCE and an LFE describes two channels: blocks with an
// SCE and an LFE decode as stereo.
TEST(StreamCalls, AdifSceAndLfeDecodeAsStereo) {
    adif::PceSpec sceLfe;
    sceLfe.Front = 1;
    sceLfe.Lfe = 1;
    Bytes stream = adif::AdifHeader({sceLfe});
    BitWriter w;
    adts::PutSilentSce(&w);
    adts::PutSilentLfe(&w);
    adts::PutFill(&w, 4);
    adts::PutEnd(&w);
    adts::Append(&stream, w.Bytes, 4);
    Decoder d;
    EXPECT_EQ(d.Decode(stream), AAC_DEC_OK);
    EXPECT_EQ(d.Out.Channels, 2);
    EXPECT_EQ(d.Out.OutBytes, 3 * 4096);
    EXPECT_EQ(d.H->StagedBytes, 0);
}

TEST(StreamCalls, RefusedAdifHeaderRefusesEveryFrame) {
    adif::PceSpec coupling;
    coupling.Front = 1;
    coupling.Cc = 1;
    Bytes stream = adif::AdifHeader({coupling});
    adts::Append(&stream, adts::SilentBlock(1), 5);
    Decoder d;
    EXPECT_EQ(d.Decode(stream), AAC_DEC_STREAM_ERROR);
    EXPECT_EQ(d.H->FrameCount, 0);
    EXPECT_EQ(d.H->Format, 2);
}

TEST(StreamCalls, DecodeFrameNeedsAUsableSize) {
    Decoder d;
    const Bytes b = Frames(2, 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.DecodeFrame(b), AAC_DEC_SIZE_NOT_SET);
    int32_t size = 0;
    AAC_DEC_GetSize(&d.H, 12, &size);  // 2048: below one stereo frame
    EXPECT_EQ(d.DecodeFrame(b), AAC_DEC_SIZE_NOT_SET);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string message =
        "aacDecHandle->OutSize is not setted,Please call AAC_DEC_GetSize to set \n";
    EXPECT_EQ(text, message);  // once per handle
    AAC_DEC_GetSize(&d.H, 13, &size);
    EXPECT_EQ(d.DecodeFrame(b), AAC_DEC_OK);
}

TEST(StreamCalls, DecodeFrameStopsAtItsCapacityAndReportsInputLeft) {
    Decoder d;
    const Bytes b = Frames(2, 5);
    const int32_t frame = static_cast<int32_t>(b.size() / 5);
    int32_t size = 0;
    AAC_DEC_GetSize(&d.H, 13, &size);
    ASSERT_EQ(size, 4096);
    EXPECT_EQ(d.DecodeFrame(b), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 4096);
    EXPECT_EQ(d.Out.OutSamples, 2048);
    EXPECT_EQ(d.Out.OutFrames, 1);
    // The three frames it staged and could not decode go back to the caller.
    EXPECT_EQ(d.Out.InputLeft, 3 * frame);
    EXPECT_EQ(d.H->StagedBytes, 0);
    AAC_DEC_GetSize(&d.H, 1000, &size);
    EXPECT_EQ(d.DecodeFrame(b, 2 * frame), AAC_DEC_OK);  // passed again
    EXPECT_EQ(d.Out.OutFrames, 3);
    EXPECT_EQ(d.Out.InputLeft, 0);
}

TEST(StreamCalls, DecodeFrameReportsUntakenInput) {
    Decoder d;
    Bytes b;
    adts::Append(&b, Frames(2, 1), 400);  // more than one staging fill
    int32_t size = 0;
    AAC_DEC_GetSize(&d.H, 13, &size);  // room for one counted frame
    EXPECT_EQ(d.DecodeFrame(b), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutFrames, 1);
    // Taken: the uncounted and the counted frame; the rest of the 4608
    // bytes it staged is handed back with the bytes it never took.
    EXPECT_EQ(d.Out.InputLeft, static_cast<int32_t>(b.size()) - 2 * static_cast<int32_t>(Frames(2, 1).size()));
    EXPECT_EQ(d.H->StagedBytes, 0);
}

// A 4-block stereo frame after a counted frame, with room left for one
// block: the call hands it back whole (core result -25), its result that of
// its last attempt. Passed again with room for one block, each call decodes
// the block that fits and hands back the rest; nothing is lost.
TEST(StreamCalls, DecodeFrameHandsBackAMultiBlockFrameItCannotHold) {
    Decoder d;
    Bytes b = Frames(2, 2);
    adts::HeaderFields four;
    four.RawBlocks = 4;
    const Bytes multi = adts::Frame(four, adts::SilentBlock(2));
    adts::Append(&b, multi);
    int32_t size = 0;
    AAC_DEC_GetSize(&d.H, 39, &size);
    ASSERT_EQ(size, 8192);
    EXPECT_EQ(d.DecodeFrame(b), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutFrames, 1);
    EXPECT_EQ(d.Out.InputLeft, static_cast<int32_t>(multi.size()));
    EXPECT_EQ(d.H->StagedBytes, 0);
    EXPECT_EQ(d.H->RawBlocksLeft, 0);

    size_t at = b.size() - multi.size();
    int blocks = 0;
    for (int call = 0; call < 8 && at < b.size(); ++call) {
        AAC_DEC_GetSize(&d.H, 13, &size);  // room for one stereo block
        EXPECT_EQ(d.DecodeFrame(b, at), AAC_DEC_OK);
        EXPECT_LE(d.Out.InputLeft, static_cast<int32_t>(b.size() - at));
        blocks += d.Out.OutFrames;
        at = b.size() - static_cast<size_t>(d.Out.InputLeft);
    }
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(blocks, 4);
    EXPECT_EQ(d.H->StagedBytes, 0);
}

// A header announcing a frame longer than the 4608 staging bytes of
// AAC_DEC_Decode_Frame: the call reports it once, steps over that sync and
// gives back the input it did not take; the frames after it decode.
TEST(StreamCalls, DecodeFrameStepsOverAFrameThatCannotFit) {
    Decoder d;
    adts::HeaderFields huge;
    huge.ChannelConfig = 7;
    huge.FrameLength = 6000;
    Bytes b = adts::Header(huge, 0);
    b.resize(5200, 0);
    const size_t goodFrom = b.size();
    adts::Append(&b, Frames(2, 6));
    int32_t size = 0;
    AAC_DEC_GetSize(&d.H, 100000, &size);
    testing::internal::CaptureStdout();
    int results[8] = {};
    int32_t frames = 0;
    size_t at = 0;
    for (int call = 0; call < 40 && at < b.size(); ++call) {
        const size_t n = std::min<size_t>(1000, b.size() - at);
        const int rc = d.DecodeFrame(b, at, n);
        results[rc] += 1;
        ASSERT_GE(d.Out.InputLeft, 0);
        ASSERT_LE(d.Out.InputLeft, static_cast<int32_t>(n));
        at += n - static_cast<size_t>(d.Out.InputLeft);
        frames += d.Out.OutFrames;
    }
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "the aac_infile's freamlen is error!!!\n");
    EXPECT_EQ(results[AAC_DEC_STREAM_ERROR], 1);
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(frames, 5);  // six good frames, the first one uncounted
    (void)goodFrom;
}

TEST(StreamCalls, MixingTheCallsNeverCopiesANegativeCount) {
    Decoder d;
    adts::HeaderFields huge;
    huge.ChannelConfig = 7;
    huge.FrameLength = 7000;
    Bytes b = adts::Header(huge, 0);
    b.resize(6000, 0);
    EXPECT_EQ(d.Decode(b), AAC_DEC_NEED_MORE_DATA);
    ASSERT_GT(d.H->StagedBytes, 4608);
    int32_t size = 0;
    AAC_DEC_GetSize(&d.H, 100000, &size);
    testing::internal::CaptureStdout();
    const Bytes more = Frames(2, 3);
    EXPECT_EQ(d.DecodeFrame(more), AAC_DEC_STREAM_ERROR);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.Out.InputLeft, static_cast<int32_t>(more.size()));  // nothing taken
    // The next call searches on through the zeros and decodes what follows.
    EXPECT_EQ(d.DecodeFrame(more), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutFrames, 2);
}

TEST(StreamCalls, ChannelsNoElementProducedAreSilent) {
    adts::HeaderFields stereo;
    BitWriter sce;
    adts::PutSilentSce(&sce);
    adts::PutEnd(&sce);
    BitWriter end;
    adts::PutFill(&end, 4);
    adts::PutEnd(&end);
    for (const Bytes& block : {sce.Bytes, end.Bytes}) {
        Decoder d;
        Bytes b;
        adts::Append(&b, adts::Frame(stereo, block), 3);
        EXPECT_EQ(d.Decode(b), AAC_DEC_OK);
        EXPECT_EQ(d.Out.OutBytes, 2 * 4096);
        for (int i = 0; i < 2 * 2048; ++i) ASSERT_EQ(d.Pcm[i], 0) << i;
        EXPECT_EQ(d.Pcm[2 * 2048], 0x5555);
    }
}

// At 8 kHz a long window's max_sfb of 41 reaches past the last entry of the
// band tables: everything staged is dropped.
TEST(StreamCalls, BandTableOverrunDiscardsTheStagedInput) {
    adts::HeaderFields f;
    f.ChannelConfig = 1;
    f.RateIndex = 11;
    BitWriter w;
    w.Put(0, 3);
    w.Put(0, 4);
    w.Put(100, 8);
    w.Put(0, 4);
    w.Put(41, 6);  // max_sfb
    w.Put(0, 1);
    w.Put(0, 4);   // one ZERO_HCB section over all 41 bands
    w.Put(31, 5);
    w.Put(10, 5);
    w.Put(0, 3);
    adts::PutFill(&w, 4);
    adts::PutEnd(&w);
    Bytes b;
    adts::Append(&b, adts::Frame(f, w.Bytes), 3);
    Decoder d;
    EXPECT_EQ(d.Decode(b), AAC_DEC_DATA_DISCARDED);
    EXPECT_EQ(d.H->StagedBytes, 0);
    EXPECT_EQ(d.Out.OutBytes, 0);
}

// 2^31 bytes of output address space whose pages all alias one small
// shared block: a buffer "big enough" for any call, at little memory cost.
class AliasedOutput {
public:
    static constexpr size_t kSpan = size_t{1} << 31;
    static constexpr size_t kBlock = size_t{16} << 20;
    AliasedOutput() {
        fd_ = memfd_create("pcm", 0);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(kBlock)) != 0) return;
        void* m = mmap(nullptr, kSpan + kBlock, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(m);
        for (size_t at = 0; at < kSpan + kBlock; at += kBlock)
            if (mmap(base_ + at, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0) == MAP_FAILED) {
                munmap(base_, kSpan + kBlock);
                base_ = nullptr;
                return;
            }
    }
    ~AliasedOutput() {
        if (base_ != nullptr) munmap(base_, kSpan + kBlock);
        if (fd_ >= 0) close(fd_);
    }
    AliasedOutput(const AliasedOutput&) = delete;
    AliasedOutput& operator=(const AliasedOutput&) = delete;
    int16_t* Samples() const { return reinterpret_cast<int16_t*>(base_); }

private:
    int fd_ = -1;
    uint8_t* base_ = nullptr;
};

// AAC_DEC_Decode has no capacity, but its count of output bytes is an int32:
// an ADIF stereo stream of one-byte blocks (END alone) makes 4096 bytes of
// PCM per input byte, so half a megabyte of input would take the count past
// 2^31. The call stops before that with result 5 and keeps what is staged.
TEST(StreamCalls, DecodeStopsBeforeItsByteCountOverflows) {
    AliasedOutput pcm;
    ASSERT_NE(pcm.Samples(), nullptr);
    adif::PceSpec cpe;
    cpe.Front = 1;
    cpe.FrontCpe = 1;
    Bytes stream = adif::AdifHeader({cpe});
    stream.resize(stream.size() + 524300, 0xE0);
    Decoder d;
    d.Out.Buffer = pcm.Samples();
    EXPECT_EQ(d.Decode(stream), AAC_DEC_STREAM_ERROR);
    const int32_t counted = 524287 * 4096;  // the last whole frame below 2^31 - 1
    EXPECT_EQ(d.Out.OutBytes, counted);
    EXPECT_EQ(d.H->FrameCount, 524288);  // and the uncounted first one
    EXPECT_EQ(d.H->StagedBytes, 524300 - 524288);  // the blocks not decoded stay staged
    // The next call goes on with them: 13 staged, 5 attempts leave 8.
    d.Out.Buffer = d.Pcm.data();
    EXPECT_EQ(d.Decode(Bytes(1, 0xE0)), AAC_DEC_OK);
    EXPECT_EQ(d.Out.OutBytes, 5 * 4096);
}

TEST(StreamCalls, AMonoStreamCannotCarryASecondChannel) {
    adts::HeaderFields mono;
    mono.ChannelConfig = 1;
    BitWriter w;
    adts::PutSilentSce(&w);
    adts::PutSilentLfe(&w);
    adts::PutEnd(&w);
    Decoder d;
    Bytes b;
    adts::Append(&b, adts::Frame(mono, w.Bytes), 3);
    EXPECT_EQ(d.Decode(b), AAC_DEC_BAD_INPUT);
    EXPECT_EQ(d.Out.OutBytes, 0);
    EXPECT_EQ(d.Pcm[1024], 0x5555);  // the first SCE wrote 1024 samples, nothing beyond
}

}  // namespace

namespace {

struct CallRecord {
    int Rc;
    int32_t OutBytes, Staged, InputLeft, OutFrames;
    bool operator==(const CallRecord&) const = default;
};

// Decodes stream in chunks of chunk bytes through AAC_DEC_Decode or, with
// frameApi, the host loop of AAC_DEC_Decode_Frame, and records every call.
// Each chunk is an exact-size copy of its own (a read past it is a fault
// under ASan) or, inPlace, a copy at the very place of the output buffer the
// call writes its PCM to.
std::vector<CallRecord> DecodeInChunks(const Bytes& stream, size_t chunk, bool frameApi,
                                       bool inPlace, std::vector<int16_t>* pcm) {
    AacDecHandle* h = nullptr;
    EXPECT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    std::vector<int16_t> out(stream.size() * 1024 + 8192);
    std::vector<CallRecord> calls;
    size_t written = 0;   // samples
    for (size_t at = 0; at < stream.size() && calls.size() < 4 * stream.size();) {
        const size_t n = std::min(chunk, stream.size() - at);
        Bytes own;
        const uint8_t* in;
        if (inPlace) {
            std::memcpy(out.data() + written, stream.data() + at, n);
            in = reinterpret_cast<const uint8_t*>(out.data() + written);
        } else {
            own.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() + static_cast<std::ptrdiff_t>(at + n));
            in = own.data();
        }
        PcmOutput o{};
        o.Buffer = out.data() + written;
        int rc;
        if (frameApi) {
            int32_t size = 0;
            EXPECT_EQ(AAC_DEC_GetSize(&h, static_cast<uint32_t>(n), &size), AAC_DEC_OK);
            rc = AAC_DEC_Decode_Frame(h, in, static_cast<int32_t>(n), &o);
        } else {
            rc = AAC_DEC_Decode(h, in, static_cast<int32_t>(n), &o);
        }
        calls.push_back({rc, o.OutBytes, h->StagedBytes, o.InputLeft, o.OutFrames});
        written += static_cast<size_t>(o.OutBytes) / 2;
        at += n - static_cast<size_t>(frameApi ? o.InputLeft : 0);
    }
    pcm->assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    AAC_DEC_Cleanup(&h);
    return calls;
}

// The sample with damage between and inside its frames: garbage before a
// sync, a cut frame, a refused header, a bare header, multi-block and CRC
// frames, then the 8 zero bytes that end a stream.
Bytes DamagedSample() {
    Bytes sample;
    FILE* f = std::fopen(FIXAAC_SOURCE_DIR "/samples/sample.aac", "rb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return sample;
    for (int c; (c = std::fgetc(f)) != EOF;) sample.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 7 <= sample.size() && sample[i] == 0xFF;)
        starts.push_back(i), i += static_cast<size_t>(((sample[i + 3] & 3) << 11) | (sample[i + 4] << 3) |
                                                     (sample[i + 5] >> 5));
    EXPECT_GT(starts.size(), 100u);
    if (starts.size() <= 100) return sample;
    auto piece = [&](size_t a, size_t b) {
        return Bytes(sample.begin() + static_cast<std::ptrdiff_t>(starts[a]),
                     sample.begin() + static_cast<std::ptrdiff_t>(starts[b]));
    };
    adts::HeaderFields multi;
    multi.ChannelConfig = 2;
    multi.RawBlocks = 3;
    Bytes s = piece(0, 20);
    adts::Append(&s, Bytes(37, 0x11));
    adts::Append(&s, piece(20, 40));
    const Bytes cut = piece(40, 41);
    adts::Append(&s, Bytes(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(cut.size() / 2)));
    adts::Append(&s, piece(41, 60));
    Bytes refused = piece(60, 61);
    refused[2] |= 0x3C;   // sampling_frequency_index 15
    adts::Append(&s, refused);
    adts::Append(&s, piece(61, 70));
    adts::Append(&s, Bytes(s.end() - 7 - static_cast<std::ptrdiff_t>(piece(69, 70).size()),
                           s.end() - static_cast<std::ptrdiff_t>(piece(69, 70).size())));
    adts::Append(&s, piece(70, 80));
    adts::Append(&s, adts::Frame(multi, adts::SilentBlock(2)), 3);
    adts::Append(&s, adts::SilentFrame(2, true), 2);
    adts::Append(&s, piece(80, starts.size() - 1));
    adts::Append(&s, Bytes(8, 0));
    return s;
}

}  // namespace

// Frames wholly inside the caller's chunk are read from it, the rest from
// the staging. A chunk placed where the call writes its PCM is read only
// from the staging (no byte under a write is read), as every chunk was
// before: both ways every call reports the same and the PCM is the same, for
// chunk sizes around 9 bytes (the attempt threshold; 13 is the least the
// frame call takes), around the frame sizes and around the host's 4096. A
// chunk that does not fit in the staging beside the bytes left staged is
// staged in parts, and a call that writes over its later parts was never
// read in place: those sizes give the PCM of the staged reads.
TEST(StreamCalls, ChunksReadInPlaceDecodeAsStaged) {
    const Bytes stream = DamagedSample();
    ASSERT_GT(stream.size(), 40000u);
    for (bool frameApi : {false, true}) {
        std::vector<int16_t> staged;
        DecodeInChunks(stream, 4096, frameApi, true, &staged);
        for (size_t chunk : {size_t{1}, size_t{8}, size_t{9}, size_t{10}, size_t{13}, size_t{14},
                             size_t{333}, size_t{539}, size_t{540}, size_t{1000}, size_t{4095},
                             size_t{4096}, size_t{4097}, size_t{4608}, size_t{5000}, stream.size()}) {
            if (frameApi && chunk < 13) continue;
            std::vector<int16_t> direct, inPlace;
            const auto a = DecodeInChunks(stream, chunk, frameApi, false, &direct);
            if (chunk <= 4097) {
                const auto b = DecodeInChunks(stream, chunk, frameApi, true, &inPlace);
                EXPECT_TRUE(a == b) << "frameApi " << frameApi << " chunk " << chunk;
                EXPECT_TRUE(direct == inPlace) << "frameApi " << frameApi << " chunk " << chunk;
            }
            EXPECT_GT(direct.size(), 150u * 2048u) << "frameApi " << frameApi << " chunk " << chunk;
            EXPECT_TRUE(direct == staged) << "frameApi " << frameApi << " chunk " << chunk;
        }
    }
}

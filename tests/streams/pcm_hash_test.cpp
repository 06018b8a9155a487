// The bit-exactness guard: the MD5 of fixaac's own PCM for every test stream,
// kept in tests/streams/pcm_hashes.txt, plus the proof that nothing leaks
// between handles or survives AAC_DEC_Reset.
//
// To record the hashes (only when a change of the PCM is intended and has
// been checked against the peers): run this test with
// FIXAAC_WRITE_PCM_HASHES=<file>; it writes a complete hash file there, which
// then replaces tests/streams/pcm_hashes.txt.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "simd/simd_level.h"
#include "support/simd_levels.h"
#include "state/decoder_state.h"
#include "stream_set.h"

namespace teststreams {
namespace {

const std::string kHashFile = std::string(FIXAAC_SOURCE_DIR) + "/tests/streams/pcm_hashes.txt";

bool Silent(const std::vector<int16_t>& pcm) {
    for (int16_t s : pcm)
        if (s != 0) return false;
    return true;
}

// The hash itself: RFC 1321 test vectors, a message across block
// boundaries, and samples hashed as little-endian bytes on every host.
TEST(StreamHashes, Md5OfBytesAndOfSamples) {
    using testmd5::Md5Hex;
    EXPECT_EQ(Md5Hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    const std::string digits =
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    EXPECT_EQ(Md5Hex(digits.data(), digits.size()), "57edf4a22be3c955ac49da2e2107b67a");
    testmd5::Md5Context ctx;
    testmd5::Md5Init(&ctx);
    for (char c : digits) testmd5::Md5Update(&ctx, &c, 1);
    EXPECT_EQ(testmd5::Md5Final(&ctx), "57edf4a22be3c955ac49da2e2107b67a");
    const uint8_t le[] = {0x01, 0x00, 0xFE, 0xFF, 0x00, 0x80};
    EXPECT_EQ(testmd5::Md5OfPcm({1, -2, INT16_MIN}), Md5Hex(le, sizeof le));
    std::vector<int16_t> many(5000);
    std::vector<uint8_t> manyBytes(10000);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<int16_t>(i * 7919);
        manyBytes[2 * i] = static_cast<uint8_t>(many[i] & 0xFF);
        manyBytes[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(many[i]) >> 8) & 0xFF);
    }
    EXPECT_EQ(testmd5::Md5OfPcm(many), Md5Hex(manyBytes.data(), manyBytes.size()));
}

TEST(StreamHashes, PcmOfEveryStreamMatchesItsRecordedMd5) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);

    std::map<std::string, std::string> computed;
    for (const StreamInfo& info : set.Streams)
        computed[info.File] = testmd5::Md5OfPcm(DecodeInChunks(set.Bytes.at(info.File), 0, info.Frames).Pcm);

    if (const char* out = std::getenv("FIXAAC_WRITE_PCM_HASHES"); out != nullptr && *out != '\0') {
        std::ofstream f(out);
        f << "# MD5 of fixaac's PCM (int16 little-endian, counted output of AAC_DEC_Decode on the whole\n"
             "# stream) for every stream of scripts/make_streams.sh. Written by pcm_hash_test with\n"
             "# FIXAAC_WRITE_PCM_HASHES; record only after the PCM has been checked against the peers.\n"
             "# file stream_md5 pcm_md5\n";
        for (const StreamInfo& info : set.Streams) f << info.File << ' ' << info.Md5 << ' ' << computed[info.File] << '\n';
        ASSERT_TRUE(f.good()) << "cannot write " << out;
        std::printf("[ streams  ] wrote %zu PCM hashes to %s\n", set.Streams.size(), out);
    }

    std::map<std::string, PcmHash> recorded;
    std::string error;
    ASSERT_TRUE(LoadPcmHashes(kHashFile, &recorded, &error)) << error;
    if (recorded.empty())
        GTEST_SKIP() << "tests/streams/pcm_hashes.txt records no PCM hashes yet: they are recorded once the "
                        "decoder's PCM is final and agrees with the peers (StreamPeers), by running this test "
                        "with FIXAAC_WRITE_PCM_HASHES=<file>.";

    int matched = 0;
    for (const StreamInfo& info : set.Streams) {
        SCOPED_TRACE(info.File);
        const auto it = recorded.find(info.File);
        if (it == recorded.end()) {
            ADD_FAILURE() << "no hash recorded for " << info.File << " in " << kHashFile;
            continue;
        }
        if (it->second.StreamMd5 != info.Md5) {
            ADD_FAILURE() << info.File << " is not the stream its hash was recorded from (stream MD5 "
                          << info.Md5 << ", recorded " << it->second.StreamMd5
                          << "); the base streams are kept in tests/streams/data/ so that this does not happen";
            continue;
        }
        EXPECT_EQ(computed[info.File], it->second.PcmMd5) << "the PCM of " << info.File << " changed";
        matched += computed[info.File] == it->second.PcmMd5;
    }
    std::printf("[ streams  ] %d of %zu PCM hashes match\n", matched, set.Streams.size());
}

// Streams whose decoding carries the most state: noise substitution (the
// generator state), short windows and both window shapes (overlap and shape
// history), an ADIF stream (format and header state).
const char* const kStateStreams[] = {"s44_noise_pns.aac", "m32_noise_pns.aac", "s48_clicks_hi.aac",
                                     "m22_sweep_adif.aac", "s8_chord_ms_multi.aac"};

struct Handle {
    AacDecHandle* H = nullptr;
    Handle() { AAC_DEC_Init(&H); }
    ~Handle() { AAC_DEC_Cleanup(&H); }
};

// Feeds bytes [from, to) of s in chunks of 500 to h, appending counted PCM;
// with checkCodes, every call must return 0 or "need more data".
void Feed(AacDecHandle* h, const std::vector<uint8_t>& s, size_t from, size_t to, int maxFrames,
          std::vector<int16_t>* pcm, bool checkCodes = true) {
    std::vector<int16_t> buffer(static_cast<size_t>(maxFrames + 1) * 2048);
    for (size_t pos = from; pos < to; pos += 500) {
        PcmOutput out{};
        out.Buffer = buffer.data();
        const size_t n = std::min<size_t>(500, to - pos);
        const int rc = AAC_DEC_Decode(h, s.data() + pos, static_cast<int32_t>(n), &out);
        if (checkCodes) {
            ASSERT_TRUE(rc == AAC_DEC_OK || rc == AAC_DEC_NEED_MORE_DATA) << rc;
        }
        ASSERT_GE(out.OutBytes, 0);
        pcm->insert(pcm->end(), buffer.begin(), buffer.begin() + out.OutBytes / 2);
    }
}

TEST(StreamHashes, TwoHandlesAndAResetHandleGiveTheSamePcm) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    for (const char* file : kStateStreams) {
        SCOPED_TRACE(file);
        const StreamInfo* info = nullptr;
        for (const StreamInfo& s : set.Streams)
            if (s.File == file) info = &s;
        ASSERT_NE(info, nullptr) << file << " is not in the manifest";
        const std::vector<uint8_t>& s = set.Bytes.at(file);
        const std::vector<int16_t> fresh = DecodeInChunks(s, 0, info->Frames).Pcm;
        // Equal silence would prove nothing.
        ASSERT_FALSE(Silent(fresh)) << "the decoder produces no audio for " << file;

        // Two handles fed alternately, chunk by chunk.
        Handle a, b;
        ASSERT_NE(a.H, nullptr);
        ASSERT_NE(b.H, nullptr);
        std::vector<int16_t> pa, pb;
        for (size_t pos = 0; pos < s.size(); pos += 1500) {
            const size_t end = std::min(s.size(), pos + 1500);
            Feed(a.H, s, pos, end, info->Frames, &pa);
            Feed(b.H, s, pos, end, info->Frames, &pb);
        }
        EXPECT_EQ(pa, fresh) << "first of two handles";
        EXPECT_EQ(pb, fresh) << "second of two handles";

        // A handle that decoded another stream (and is left in the middle of
        // it, after this one: the two need not fit together, so the codes
        // of that part are not checked) and is then reset decodes like a
        // fresh one.
        for (const char* other : kStateStreams) {
            if (other == file) continue;
            const std::vector<uint8_t>& o = set.Bytes.at(other);
            int otherFrames = 0;
            for (const StreamInfo& x : set.Streams)
                if (x.File == other) otherFrames = x.Frames;
            std::vector<int16_t> ignored;
            Feed(a.H, o, 0, o.size() * 2 / 3, otherFrames, &ignored, false);
            ASSERT_EQ(AAC_DEC_Reset(&a.H), AAC_DEC_OK);
            std::vector<int16_t> again;
            Feed(a.H, s, 0, s.size(), info->Frames, &again);
            EXPECT_EQ(again, fresh) << "after decoding part of " << other << " and AAC_DEC_Reset";
        }
    }
}


// Every level this machine runs gives the recorded PCM of every stream: the
// portable level (what a machine without AVX2 runs, and what the handle
// starts from before AAC_DEC_Init picks its level), the AVX2 twins and the
// AVX-512 twins, whichever AAC_DEC_Init would pick. The streams reach every
// twin: noise substitution, M/S and intensity, short and long windows of
// both shapes, mono and stereo output.
TEST(StreamHashes, EveryLevelGivesTheRecordedPcm) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    std::map<std::string, PcmHash> recorded;
    std::string error;
    ASSERT_TRUE(LoadPcmHashes(kHashFile, &recorded, &error)) << error;
    if (recorded.empty()) GTEST_SKIP() << "no PCM hashes recorded yet";
    for (const char* file : kStateStreams) {
        bool found = false;
        for (const StreamInfo& s : set.Streams) found = found || s.File == file;
        EXPECT_TRUE(found) << file << " is not in the stream set";
    }
    for (const fixaac::SimdLevel level : testsimd::RunnableSimdLevels()) {
        SCOPED_TRACE(testsimd::SimdLevelName(level));
        for (const StreamInfo& info : set.Streams) {
            SCOPED_TRACE(info.File);
            ASSERT_EQ(recorded.count(info.File), 1u);
            Handle h;
            ASSERT_NE(h.H, nullptr);
            h.H->Core->SimdLevel = level;
            const std::vector<uint8_t>& bytes = set.Bytes.at(info.File);
            std::vector<int16_t> pcm;
            Feed(h.H, bytes, 0, bytes.size(), info.Frames, &pcm);
            EXPECT_EQ(testmd5::Md5OfPcm(pcm), recorded.at(info.File).PcmMd5);
        }
    }
}

}  // namespace
}  // namespace teststreams

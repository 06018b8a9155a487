// Every frame reaches a host that follows only the header's contract: over
// the project's streams and streams of tiny frames, at every chunking, both
// decode calls give byte for byte the PCM of one AAC_DEC_Decode call on the
// whole stream with the end step (8 zero bytes); multi-block ADTS streams
// are whole even without the end step.
#include <cstdio>
#include <sstream>

#include "stream_set.h"
#include "support/host_loop.h"
#include "support/tiny_streams.h"

namespace teststreams {
namespace {

using hostloop::Bytes;
using hostloop::Run;

struct Chunking {
    const char* Name;
    size_t Fixed;       // 0 with MaxRandom 0: the whole stream in one call
    size_t MaxRandom;   // sizes 1..MaxRandom
};

constexpr Chunking kChunkings[] = {
    {"1", 1, 0},     {"13", 13, 0},   {"100", 100, 0},           {"500", 500, 0},
    {"4096", 4096, 0}, {"random up to 300", 0, 300}, {"random up to 3000", 0, 3000}, {"whole", 0, 0},
};

hostloop::ChunkSizes SizesFor(const Chunking& c, size_t streamBytes) {
    if (c.MaxRandom != 0) return hostloop::RandomUpTo(c.MaxRandom, 0x9E3779B9u ^ static_cast<uint32_t>(streamBytes));
    return hostloop::Fixed(c.Fixed);
}

std::string Describe(const Run& r) {
    std::ostringstream t;
    t << r.Pcm.size() << " samples in " << r.Calls << " calls, results";
    for (const auto& [code, calls] : r.Codes) t << ' ' << code << 'x' << calls;
    if (!r.Error.empty()) t << ", " << r.Error;
    return t.str();
}

// Checks one stream at every chunking with both calls; returns the runs made.
int CheckStream(const std::string& name, const Bytes& s, bool multiBlockAdts) {
    SCOPED_TRACE(name);
    const Run whole = hostloop::DecodeLoop(hostloop::Padded(s), hostloop::Fixed(0), false);
    EXPECT_TRUE(whole.Error.empty()) << whole.Error;
    EXPECT_FALSE(whole.Pcm.empty());
    int runs = 1;
    for (const Chunking& c : kChunkings) {
        const Run viaDecode = hostloop::DecodeLoop(s, SizesFor(c, s.size()));
        const Run viaFrame = hostloop::FrameLoop(s, SizesFor(c, s.size()));
        runs += 2;
        for (const auto* r : {&viaDecode, &viaFrame}) {
            const char* call = r == &viaDecode ? "AAC_DEC_Decode" : "AAC_DEC_Decode_Frame";
            EXPECT_TRUE(r->Error.empty()) << call << ", chunks " << c.Name << ": " << r->Error;
            EXPECT_EQ(FirstDifference(r->Pcm, whole.Pcm), -1)
                << call << ", chunks " << c.Name << ": " << Describe(*r) << " against " << whole.Pcm.size();
        }
        if (multiBlockAdts) {
            const Run bare = hostloop::FrameLoop(s, SizesFor(c, s.size()), false);
            const Run bareDecode = hostloop::DecodeLoop(s, SizesFor(c, s.size()), false);
            runs += 2;
            EXPECT_EQ(FirstDifference(bare.Pcm, whole.Pcm), -1) << "no end step, Decode_Frame, chunks " << c.Name;
            EXPECT_EQ(FirstDifference(bareDecode.Pcm, whole.Pcm), -1) << "no end step, Decode, chunks " << c.Name;
        }
    }
    return runs;
}

TEST(HostContract, ProjectStreamsAtEveryChunkingWithBothCalls) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    int runs = 0;
    for (const StreamInfo& info : set.Streams)
        runs += CheckStream(info.File, set.Bytes.at(info.File), info.Has("multi"));
    std::printf("[ streams  ] host contract: %zu streams, %d runs\n", set.Streams.size(), runs);
}

TEST(HostContract, TinyFrameStreamsAtEveryChunkingWithBothCalls) {
    int runs = 0;
    const std::vector<tiny::Named> streams = tiny::All();
    for (const tiny::Named& t : streams) runs += CheckStream(t.Name, t.Stream, t.MultiBlockAdts);
    std::printf("[ streams  ] host contract: %zu tiny-frame streams, %d runs\n", streams.size(), runs);
}

}  // namespace
}  // namespace teststreams

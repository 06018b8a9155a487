// Distinct handles share nothing writable: many handles in many threads,
// each decoding its own stream with its own chunking and call, give exactly
// the PCM that decoding them one after another gives. Built with
// -fsanitize=thread by scripts/tsan.sh, which then also sees any data race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "fixaac/fixaac.h"
#include "support/robust_util.h"

namespace {

using robust::Bytes;
using robust::Decoded;

const char* const kStreams[] = {"s44_stereo", "m48_mono", "s22_pns", "m8_mono", "s32_is", "c6_51"};
constexpr size_t kStreamCount = sizeof kStreams / sizeof kStreams[0];

struct Job {
    size_t Stream;
    size_t Chunk;       // bytes per call (0: whole stream)
    bool FrameCall;     // AAC_DEC_Decode_Frame instead of AAC_DEC_Decode
};

Job JobFor(size_t index) {
    return {index % kStreamCount, index % 3 == 0 ? 0 : 1 + (index * 211) % 1500, index % 4 == 1};
}

Decoded RunJob(const Bytes& s, const Job& job, AacDecHandle* h) {
    return job.FrameCall ? robust::DecodeFrameCalls(s, {job.Chunk}, h) : robust::DecodeChunks(s, {job.Chunk}, h);
}

TEST(Concurrency, ThreadsGiveTheSerialPcm) {
    std::vector<Bytes> streams;
    std::vector<Decoded> serial;
    for (const char* name : kStreams) {
        streams.push_back(robust::Seed(name));
        ASSERT_FALSE(streams.back().empty()) << name;
        serial.push_back(robust::DecodeWhole(streams.back()));
    }

    constexpr size_t kThreads = 8;
    constexpr size_t kRounds = 6;  // per thread, on one handle reset between rounds
    std::latch start(kThreads);
    std::atomic<size_t> mismatches{0};
    std::atomic<size_t> decoded{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            AacDecHandle* h = nullptr;
            if (AAC_DEC_Init(&h) != AAC_DEC_OK) {
                ++mismatches;
                start.count_down();
                return;
            }
            start.arrive_and_wait();
            for (size_t r = 0; r < kRounds; ++r) {
                const Job job = JobFor(t * kRounds + r);
                const Decoded d = RunJob(streams[job.Stream], job, h);
                if (d.Pcm != serial[job.Stream].Pcm) ++mismatches;
                decoded += d.Pcm.size();
                if (AAC_DEC_Reset(&h) != AAC_DEC_OK) ++mismatches;
            }
            AAC_DEC_Cleanup(&h);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0u);
    EXPECT_GT(decoded.load(), 0u);
}

// One thread may drive several handles in turn, one call at a time each:
// the handles' streams interleave call by call and still come out exactly.
TEST(Concurrency, InterleavedHandlesInEachThread) {
    std::vector<Bytes> streams;
    std::vector<Decoded> serial;
    for (const char* name : kStreams) {
        streams.push_back(robust::Seed(name));
        serial.push_back(robust::DecodeWhole(streams.back()));
    }
    constexpr size_t kThreads = 4;
    std::atomic<size_t> mismatches{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            AacDecHandle* handles[kStreamCount] = {};
            std::vector<int16_t> pcm[kStreamCount];
            size_t at[kStreamCount] = {};
            for (AacDecHandle*& h : handles)
                if (AAC_DEC_Init(&h) != AAC_DEC_OK) ++mismatches;
            const size_t chunk = 64 + 300 * t;
            for (bool busy = true; busy;) {
                busy = false;
                for (size_t i = 0; i < kStreamCount; ++i) {
                    const Bytes& s = streams[i];
                    if (handles[i] == nullptr || at[i] >= s.size()) continue;
                    busy = true;
                    const size_t n = std::min(chunk, s.size() - at[i]);
                    PcmOutput out{};
                    out.Buffer = robust::Scratch(robust::RoomSamples(n));
                    AAC_DEC_Decode(handles[i], s.data() + at[i], static_cast<int32_t>(n), &out);
                    pcm[i].insert(pcm[i].end(), out.Buffer, out.Buffer + out.OutBytes / 2);
                    at[i] += n;
                }
            }
            for (size_t i = 0; i < kStreamCount; ++i) {
                if (pcm[i] != serial[i].Pcm) ++mismatches;
                AAC_DEC_Cleanup(&handles[i]);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace

// Buffer bounds proven with guard pages: the PCM buffer of every call ends
// exactly at a PROT_NONE page, sized to what the host guarantees, and every
// input chunk ends at one too. A write past the output or a read past the
// input faults at once instead of passing unnoticed.
//
// What the host guarantees: AAC_DEC_Decode gets Channels x 2048 bytes for
// every frame the chunk completes, where the first frame after creation
// shares its place with the next one; AAC_DEC_Decode_Frame gets exactly the
// OutSize that AAC_DEC_GetSize reported. For damaged streams, whose frame
// count no host can know, AAC_DEC_Decode gets the counted PCM of the call
// (learnt from a first run) plus one stereo frame: the place of the
// uncounted first frame or of a frame refused after some of its channels
// were written.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fixaac/fixaac.h"
#include "support/adts_builder.h"
#include "support/host_loop.h"
#include "support/robust_util.h"
#include "support/tiny_streams.h"

namespace {

using robust::Bytes;

using hostloop::GuardedBlock;

// The chunk copied so that its last byte is the last readable one.
struct GuardedInput {
    GuardedBlock Block;
    GuardedInput(const Bytes& s, size_t from, size_t n) : Block(n) {
        if (n > 0) std::memcpy(Block.Data(), s.data() + from, n);
    }
};

struct CallResult {
    int Rc = 0;
    int32_t OutBytes = 0;
    int32_t InputLeft = 0;
    std::vector<int16_t> Pcm;  // the counted part
};

CallResult GuardedDecode(AacDecHandle* h, const Bytes& s, size_t from, size_t n, size_t pcmBytes) {
    GuardedInput in(s, from, n);
    GuardedBlock pcm(pcmBytes);
    CallResult r;
    if (!in.Block.Ok() || !pcm.Ok()) {
        r.Rc = -1;
        return r;
    }
    PcmOutput out{};
    out.Buffer = pcm.Samples();
    r.Rc = AAC_DEC_Decode(h, in.Block.Data(), static_cast<int32_t>(n), &out);
    r.OutBytes = out.OutBytes;
    if (out.OutBytes > 0 && static_cast<size_t>(out.OutBytes) <= pcmBytes)
        r.Pcm.assign(pcm.Samples(), pcm.Samples() + out.OutBytes / 2);
    return r;
}

CallResult GuardedDecodeFrame(AacDecHandle* h, const Bytes& s, size_t from, size_t n, uint32_t sizeArg) {
    int32_t outSize = 0;
    CallResult r;
    if (AAC_DEC_GetSize(&h, sizeArg, &outSize) != AAC_DEC_OK || outSize < 0) {
        r.Rc = -1;
        return r;
    }
    GuardedInput in(s, from, n);
    GuardedBlock pcm(static_cast<size_t>(outSize));
    PcmOutput out{};
    out.Buffer = pcm.Samples();
    r.Rc = AAC_DEC_Decode_Frame(h, in.Block.Data(), static_cast<int32_t>(n), &out);
    r.OutBytes = out.OutBytes;
    r.InputLeft = out.InputLeft;
    if (out.OutBytes > 0 && out.OutBytes <= outSize) r.Pcm.assign(pcm.Samples(), pcm.Samples() + out.OutBytes / 2);
    return r;
}

struct SeedStream {
    const char* Name;
    int Channels;
};
const SeedStream kSeeds[] = {{"s44_stereo", 2}, {"m48_mono", 1}, {"s22_pns", 2}, {"m8_mono", 1}, {"s32_is", 2}};

TEST(GuardPage, TheGuardFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedBlock b(100);
    ASSERT_TRUE(b.Ok());
    b.Data()[99] = 1;  // the last byte is ours
    EXPECT_DEATH(
        {
            volatile uint8_t* p = b.Data();
            p[100] = 1;
        },
        "");
}

// Clean streams cut into chunks of several sizes: every call gets exactly
// the room of the frames its chunk completes, and reports exactly them.
TEST(GuardPage, DecodeCleanStreamsIntoExactBuffers) {
    for (const SeedStream& seed : kSeeds) {
        const Bytes s = robust::Seed(seed.Name);
        const auto frames = robust::SplitAdts(s);
        const robust::Decoded ref = robust::DecodeWhole(s);
        const size_t frameBytes = 2048 * static_cast<size_t>(seed.Channels);
        std::vector<std::vector<size_t>> chunkings;
        for (size_t k : {1u, 2u, 5u}) {  // k whole frames per call
            std::vector<size_t> sizes;
            for (size_t i = 0; i < frames.size(); i += k) {
                size_t n = 0;
                for (size_t j = i; j < i + k && j < frames.size(); ++j) n += frames[j].Length;
                sizes.push_back(n);
            }
            chunkings.push_back(sizes);
        }
        chunkings.push_back({1});
        chunkings.push_back({9, 500, 77});
        chunkings.push_back({s.size()});
        for (const auto& sizes : chunkings) {
            AacDecHandle* h = nullptr;
            ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
            std::vector<int16_t> pcm;
            size_t at = 0, done = 0;  // bytes fed, frames completed
            for (size_t i = 0; at < s.size(); ++i) {
                const size_t n = std::min(sizes[i % sizes.size()], s.size() - at);
                size_t complete = done;
                while (complete < frames.size() && frames[complete].Offset + frames[complete].Length <= at + n)
                    ++complete;
                const size_t inChunk = complete - done;
                const size_t counted = done == 0 && inChunk > 0 ? inChunk - 1 : inChunk;
                const size_t room = (done == 0 && inChunk > 0 ? std::max<size_t>(counted, 1) : counted) * frameBytes;
                const CallResult r = GuardedDecode(h, s, at, n, room);
                ASSERT_NE(r.Rc, -1) << "mmap";
                EXPECT_EQ(static_cast<size_t>(r.OutBytes), counted * frameBytes) << seed.Name << " call " << i;
                pcm.insert(pcm.end(), r.Pcm.begin(), r.Pcm.end());
                at += n;
                done = complete;
            }
            EXPECT_EQ(pcm, ref.Pcm) << seed.Name << " first chunk " << sizes[0];
            AAC_DEC_Cleanup(&h);
        }
    }
}

// AAC_DEC_Decode_Frame with exactly OutSize bytes, for chunk sizes and size
// arguments from the smallest usable one up; untaken input is offered again.
TEST(GuardPage, DecodeFrameIntoExactlyOutSize) {
    for (const SeedStream& seed : kSeeds) {
        const Bytes s = robust::Seed(seed.Name);
        const robust::Decoded ref = robust::DecodeWhole(s);
        for (size_t chunk : {13u, 100u, 700u, 4608u, 9000u}) {
            for (int sizing = 0; sizing < 2; ++sizing) {
                AacDecHandle* h = nullptr;
                ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
                std::vector<int16_t> pcm;
                size_t at = 0;
                int calls = 0;
                while (at < s.size() && calls < 100000) {
                    const size_t n = std::min(chunk, s.size() - at);
                    // Told the chunk size (at least 13, the smallest usable), or
                    // 13: room for exactly one counted stereo frame per call.
                    const uint32_t arg = sizing == 0 ? static_cast<uint32_t>(std::max<size_t>(n, 13)) : 13u;
                    const CallResult r = GuardedDecodeFrame(h, s, at, n, arg);
                    ASSERT_NE(r.Rc, -1);
                    pcm.insert(pcm.end(), r.Pcm.begin(), r.Pcm.end());
                    at += n - static_cast<size_t>(r.InputLeft);
                    ++calls;
                }
                if (sizing == 0) {
                    EXPECT_EQ(pcm, ref.Pcm) << seed.Name << " chunk " << chunk;
                } else {
                    // One counted frame per call takes input faster than it
                    // gives PCM: what is staged when the input runs out stays
                    // there (the calls have no flush), so the PCM is a prefix.
                    ASSERT_LE(pcm.size(), ref.Pcm.size());
                    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), ref.Pcm.begin())) << seed.Name << " chunk " << chunk;
                }
                AAC_DEC_Cleanup(&h);
            }
        }
    }
}

// Damaged streams: flips, garbage, cuts. A first run on big buffers learns
// what each call counts; the second run, on a fresh handle, gives each call
// that plus one stereo frame and must report the same.
void CheckDamagedThroughGuards(const Bytes& s, const std::vector<size_t>& sizes, const char* what) {
    const robust::Decoded first = robust::DecodeChunks(s, sizes);
    AacDecHandle* h = nullptr;
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    size_t at = 0;
    for (size_t i = 0; at < s.size(); ++i) {
        size_t n = sizes[i % sizes.size()];
        if (n == 0 || n > s.size() - at) n = s.size() - at;
        ASSERT_LT(i, first.Counted.size());
        const CallResult r = GuardedDecode(h, s, at, n, static_cast<size_t>(first.Counted[i]) + 4096);
        ASSERT_EQ(r.Rc, first.Codes[i]) << what << " call " << i;
        ASSERT_EQ(r.OutBytes, first.Counted[i]) << what << " call " << i;
        at += n;
    }
    AAC_DEC_Cleanup(&h);

    // And through AAC_DEC_Decode_Frame with exact OutSize buffers.
    ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
    at = 0;
    for (size_t i = 0; at < s.size() && i < 100000; ++i) {
        size_t n = sizes[i % sizes.size()];
        if (n == 0 || n > s.size() - at) n = s.size() - at;
        const CallResult r = GuardedDecodeFrame(h, s, at, n, static_cast<uint32_t>(std::max<size_t>(n, 13)));
        ASSERT_NE(r.Rc, -1);
        ASSERT_TRUE(r.Rc == 0 || r.Rc == 2 || r.Rc == 5 || r.Rc == 6 || r.Rc == 8) << what << " rc " << r.Rc;
        at += n - static_cast<size_t>(r.InputLeft);
    }
    AAC_DEC_Cleanup(&h);
}

TEST(GuardPage, DamagedStreams) {
    robust::Random rng(31337);
    size_t variants = 0;
    for (const SeedStream& seed : kSeeds) {
        const Bytes clean = robust::Seed(seed.Name);
        for (int v = 0; v < 40; ++v) {
            Bytes s = clean;
            for (uint32_t k = 0, flips = 1 + rng.Below(6); k < flips; ++k) {
                const size_t at = rng.Below(static_cast<uint32_t>(s.size()));
                if (v % 2 == 0)
                    s[at] ^= static_cast<uint8_t>(1u << rng.Below(8));
                else
                    s[at] = static_cast<uint8_t>(rng.Below(256));
            }
            const size_t chunk = v % 4 == 0 ? 0 : 1 + rng.Below(2500);
            CheckDamagedThroughGuards(s, {chunk}, seed.Name);
            ++variants;
        }
        // Garbage before the first sync, and the stream cut short.
        Bytes garbage(777);
        for (uint8_t& b : garbage) b = static_cast<uint8_t>(rng.Below(256));
        CheckDamagedThroughGuards(robust::Concat({&garbage, &clean}), {300}, seed.Name);
        CheckDamagedThroughGuards(robust::Slice(clean, 0, clean.size() - 50), {0}, seed.Name);
        variants += 2;
    }
    // Hand-made refusals: a channel element followed by an LFE, in a stereo
    // and in a mono stream (the LFE would be output channel 1 of a 1-channel
    // stream, one sample past its frame).
    for (int channels : {1, 2}) {
        adts::HeaderFields f;
        f.ChannelConfig = channels;
        BitWriter w;
        if (channels == 2) adts::PutSilentCpe(&w); else adts::PutSilentSce(&w);
        adts::PutSilentLfe(&w);
        adts::PutEnd(&w);
        const Bytes bad = adts::Frame(f, w.Bytes);
        const Bytes good = adts::SilentFrame(channels);
        Bytes s;
        adts::Append(&s, good, 2);
        adts::Append(&s, bad, 1);
        adts::Append(&s, good, 2);
        // One frame per call: each call, the refused one included, gets room
        // for exactly one frame.
        AacDecHandle* h = nullptr;
        ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
        size_t at = 0;
        for (const Bytes* frame : {&good, &good, &bad, &good, &good}) {
            const CallResult r = GuardedDecode(h, s, at, frame->size(), 2048 * static_cast<size_t>(channels));
            ASSERT_TRUE(r.Rc == 0 || r.Rc == 2 || r.Rc == 6) << r.Rc;
            at += frame->size();
        }
        AAC_DEC_Cleanup(&h);
        CheckDamagedThroughGuards(s, {1}, "element followed by an LFE");
        variants += 2;
    }
    std::printf("[guard] damaged streams: %zu variants\n", variants);
}

}  // namespace

namespace {

// One AAC_DEC_Decode call into exactly the header's bound for its input,
// 4096 x (inputBytes + 12288) bytes, ending at a guard page.
CallResult DecodeIntoTheBound(AacDecHandle* h, const Bytes& s) {
    return GuardedDecode(h, s, 0, s.size(), hostloop::DecodeBound(s.size()));
}

}  // namespace

// The stated bound of AAC_DEC_Decode as close as crafted streams come to it:
// (a) 1-byte ADIF blocks of END alone, one counted frame per input byte;
// (b) a full staging (12281 bytes) of 4-block ADTS frames of END blocks
// (2.75 bytes a frame) held behind a refused 8-channel frame, released by a
// 1-byte call. Each writes into a buffer of exactly the bound.
TEST(GuardPage, DecodeStaysWithinItsStatedBound) {
    {
        const int blocks = 32768;
        Bytes ends = tiny::Adif(2, 0);  // the header alone
        ends.insert(ends.end(), static_cast<size_t>(blocks), 0xE0);
        AacDecHandle* h = nullptr;
        ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
        const CallResult r = DecodeIntoTheBound(h, ends);
        AAC_DEC_Cleanup(&h);
        EXPECT_EQ(r.Rc, AAC_DEC_OK);
        // The last 8 blocks wait for more bytes (8 staged bytes or fewer
        // are never tried without a frame length); the first is not counted.
        EXPECT_EQ(r.OutBytes, 4096 * (blocks - 9));
        std::printf("[ guard    ] ADIF of END blocks: %d bytes of a bound of %zu for %zu input bytes\n",
                    r.OutBytes, hostloop::DecodeBound(ends.size()), ends.size());
    }
    {
        adts::HeaderFields eight;
        eight.ChannelConfig = 7;
        const Bytes refused = adts::Frame(eight, tiny::EndBlock());
        const Bytes frame = tiny::AdtsFrame(2, 4, {tiny::EndBlock(), tiny::EndBlock(), tiny::EndBlock(),
                                                   tiny::EndBlock()});
        ASSERT_EQ(frame.size(), 11u);
        Bytes first = refused;
        while (first.size() + frame.size() <= 12288) first.insert(first.end(), frame.begin(), frame.end());
        const int frames = static_cast<int>((first.size() - refused.size()) / frame.size());
        AacDecHandle* h = nullptr;
        ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
        const CallResult held = DecodeIntoTheBound(h, first);
        EXPECT_EQ(held.Rc, AAC_DEC_STREAM_ERROR);
        EXPECT_EQ(held.OutBytes, 0);
        const CallResult released = DecodeIntoTheBound(h, Bytes{0});
        AAC_DEC_Cleanup(&h);
        EXPECT_EQ(released.Rc, AAC_DEC_OK);
        EXPECT_EQ(released.OutBytes, 4096 * (4 * frames - 1));
        std::printf("[ guard    ] %d 4-block frames released by 1 byte: %d bytes of a bound of %zu\n", frames,
                    released.OutBytes, hostloop::DecodeBound(1));
    }
}

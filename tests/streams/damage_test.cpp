// Damaged streams through the public calls: garbage before the first sync,
// truncation at every byte, bit and byte flips, invalid headers, cut ADIF
// headers, a CPE followed by an LFE, frames of 3 to 8 channels. The decoder
// must return documented codes only and, once the damage and the one frame
// of overlap after it have passed, give exactly the PCM of the clean stream
// (for streams without noise substitution, whose generator state carries a
// damaged frame forward by design).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixaac/fixaac.h"
#include "support/adif_builder.h"
#include "support/adts_builder.h"
#include "support/bit_writer.h"
#include "support/host_loop.h"
#include "support/robust_util.h"

namespace {

using robust::Bytes;
using robust::Decoded;

bool DocumentedDecodeCode(int rc) { return rc == 0 || rc == 2 || rc == 5 || rc == 6 || rc == 8; }

::testing::AssertionResult AllCodesDocumented(const Decoded& d) {
    for (size_t i = 0; i < d.Codes.size(); ++i)
        if (!DocumentedDecodeCode(d.Codes[i]))
            return ::testing::AssertionFailure() << "call " << i << " returned " << d.Codes[i];
    return ::testing::AssertionSuccess();
}

// A damaged stream counts as recovered when its last `frames` frames equal
// those of the clean reference.
::testing::AssertionResult Recovered(const Decoded& damaged, const Decoded& clean, size_t frames, int channels) {
    const size_t samples = frames * 1024 * static_cast<size_t>(channels);
    if (robust::TailsEqual(damaged.Pcm, clean.Pcm, samples)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "last " << frames << " frames differ (damaged " << damaged.Pcm.size()
                                         << " samples, clean " << clean.Pcm.size() << ")";
}

struct SeedStream {
    const char* Name;
    int Channels;
};

// Streams without noise substitution: after damage they must decode exactly.
const SeedStream kExactSeeds[] = {{"m48_mono", 1}, {"s44_stereo", 2}, {"s32_is", 2}, {"m8_mono", 1}};

Bytes FirstFrames(const Bytes& s, size_t n) {
    const auto frames = robust::SplitAdts(s);
    if (n > frames.size()) n = frames.size();
    return robust::Slice(s, 0, frames[n - 1].Offset + frames[n - 1].Length);
}

bool HasSyncPattern(const Bytes& s, size_t from, size_t to) {
    for (size_t i = from; i + 1 < to; ++i)
        if (s[i] == 0xFF && (s[i + 1] & 0xF0) == 0xF0) return true;
    return false;
}

TEST(Damage, SeedStreamsDecode) {
    for (const SeedStream& seed : kExactSeeds) {
        const Bytes s = robust::Seed(seed.Name);
        ASSERT_FALSE(s.empty()) << seed.Name;
        const Decoded d = robust::DecodeWhole(s);
        EXPECT_EQ(d.Codes, std::vector<int>{0}) << seed.Name;
        EXPECT_EQ(d.Channels, seed.Channels) << seed.Name;
        EXPECT_EQ(d.Pcm.size(), (robust::SplitAdts(s).size() - 1) * 1024 * static_cast<size_t>(seed.Channels))
            << seed.Name;
    }
}

TEST(Damage, GarbageBeforeTheFirstSync) {
    robust::Random rng(20240601);
    size_t variants = 0;
    for (const SeedStream& seed : kExactSeeds) {
        const Bytes clean = robust::Seed(seed.Name);
        const Decoded ref = robust::DecodeWhole(clean);
        const size_t frames = robust::SplitAdts(clean).size();
        for (size_t len : {1u, 2u, 7u, 8u, 9u, 64u, 1000u, 5000u}) {
            for (int kind = 0; kind < 3; ++kind) {
                Bytes garbage(len);
                for (uint8_t& b : garbage) {
                    if (kind == 0) b = static_cast<uint8_t>(rng.Below(255));  // never 0xFF: no sync in it
                    if (kind == 1) b = static_cast<uint8_t>(rng.Below(256));  // false syncs may appear
                    if (kind == 2) b = 0xFF;                                  // a run of sync-like bytes
                }
                if (len >= 4 && garbage[0] == 'A') garbage[0] = 'B';         // not an ADIF start
                const Bytes s = robust::Concat({&garbage, &clean});
                for (size_t chunk : {size_t{0}, size_t{333}}) {
                    const Decoded d = robust::DecodeChunks(s, {chunk});
                    ++variants;
                    ASSERT_TRUE(AllCodesDocumented(d)) << seed.Name << " len " << len << " kind " << kind;
                    if (kind == 0) {
                        // Nothing in the garbage can start a frame: the stream
                        // decodes as if the garbage were not there.
                        EXPECT_EQ(d.Pcm, ref.Pcm) << seed.Name << " len " << len << " chunk " << chunk;
                    } else {
                        EXPECT_TRUE(Recovered(d, ref, frames - 3, seed.Channels))
                            << seed.Name << " len " << len << " kind " << kind << " chunk " << chunk;
                    }
                }
            }
        }
    }
    std::printf("[damage] garbage before the first sync: %zu variants\n", variants);
}

// Cut at every byte: the first call gets the prefix, a second call the rest.
// The prefix alone yields exactly its complete frames; both calls together
// give the clean PCM; the first call's code follows from what is left over.
TEST(Damage, TruncationAtEveryByte) {
    size_t variants = 0;
    for (const SeedStream& seed : {kExactSeeds[0], kExactSeeds[1]}) {
        const Bytes s = FirstFrames(robust::Seed(seed.Name), seed.Channels == 1 ? 6 : 4);
        const Decoded ref = robust::DecodeWhole(s);
        const auto frames = robust::SplitAdts(s);
        const size_t frameSamples = 1024 * static_cast<size_t>(seed.Channels);
        for (size_t cut = 1; cut < s.size(); ++cut) {
            size_t complete = 0, lastEnd = 0;
            for (const robust::Span& f : frames)
                if (f.Offset + f.Length <= cut) {
                    ++complete;
                    lastEnd = f.Offset + f.Length;
                }
            const size_t left = cut - lastEnd;
            const Decoded d = robust::DecodeChunks(s, {cut, 0});
            ++variants;
            ASSERT_EQ(d.Codes.size(), 2u);
            // Up to 8 bytes are staged without an attempt; from 9 on the cut
            // frame is tried and found incomplete.
            EXPECT_EQ(d.Codes[0], left >= 9 ? AAC_DEC_NEED_MORE_DATA : AAC_DEC_OK) << seed.Name << " cut " << cut;
            EXPECT_EQ(static_cast<size_t>(d.Counted[0]), (complete > 0 ? complete - 1 : 0) * frameSamples * 2)
                << seed.Name << " cut " << cut;
            EXPECT_EQ(d.Codes[1], AAC_DEC_OK) << seed.Name << " cut " << cut;
            ASSERT_EQ(d.Pcm, ref.Pcm) << seed.Name << " cut " << cut;

            // The same through AAC_DEC_Decode_Frame.
            const Decoded f = robust::DecodeFrameCalls(s, {cut, 0});
            ++variants;
            ASSERT_TRUE(AllCodesDocumented(f)) << seed.Name << " cut " << cut;
            ASSERT_EQ(f.Pcm, ref.Pcm) << seed.Name << " Decode_Frame cut " << cut;
        }
        // A stream that simply ends inside a frame: only its complete frames.
        for (size_t cut = 1; cut < s.size(); cut += 7) {
            const Decoded d = robust::DecodeWhole(robust::Slice(s, 0, cut));
            ++variants;
            ASSERT_TRUE(AllCodesDocumented(d));
            ASSERT_LE(d.Pcm.size(), ref.Pcm.size());
            ASSERT_TRUE(std::equal(d.Pcm.begin(), d.Pcm.end(), ref.Pcm.begin())) << seed.Name << " cut " << cut;
        }
    }
    std::printf("[damage] truncations: %zu variants\n", variants);
}

// Frames at the end of `damaged` that equal the end of `clean`.
size_t MatchingTailFrames(const Decoded& damaged, const Decoded& clean, int channels) {
    const size_t fs = 1024 * static_cast<size_t>(channels);
    size_t n = 0;
    while ((n + 1) * fs <= damaged.Pcm.size() && (n + 1) * fs <= clean.Pcm.size() &&
           std::equal(damaged.Pcm.end() - static_cast<std::ptrdiff_t>((n + 1) * fs),
                      damaged.Pcm.end() - static_cast<std::ptrdiff_t>(n * fs),
                      clean.Pcm.end() - static_cast<std::ptrdiff_t>((n + 1) * fs)))
        ++n;
    return n;
}

// Flips at random places of one copy of a stream, followed by two clean
// copies, decoded in random chunks. A damaged frame may claim a longer frame
// (the decoder then waits for it) or run on into the frames after it (a
// frame ends where its END element does), so recovery is measured: the
// frames after the damaged copy that differ from the clean decode. They
// must all lie in the first clean copy; the most seen is reported.
void RunFlips(bool wholeBytes, size_t perStream, uint32_t seedValue, size_t* variants, size_t* worst) {
    robust::Random rng(seedValue);
    for (const SeedStream& seed : kExactSeeds) {
        const Bytes clean = robust::Seed(seed.Name);
        const Bytes tail = robust::Concat({&clean, &clean});
        const Decoded ref = robust::DecodeWhole(robust::Concat({&clean, &tail}));
        const size_t copyFrames = robust::SplitAdts(clean).size();
        for (size_t v = 0; v < perStream; ++v) {
            Bytes damaged = clean;
            const size_t flips = 1 + rng.Below(wholeBytes ? 4 : 3);
            std::string where;  // offset:new byte of every change, for the failure message
            for (size_t k = 0; k < flips; ++k) {
                const size_t at = rng.Below(static_cast<uint32_t>(damaged.size()));
                if (wholeBytes)
                    damaged[at] = static_cast<uint8_t>(rng.Below(256));
                else
                    damaged[at] ^= static_cast<uint8_t>(1u << rng.Below(8));
                char one[32];
                std::snprintf(one, sizeof one, " %zu:%02x", at, damaged[at]);
                where += one;
            }
            const Bytes s = robust::Concat({&damaged, &tail});
            const size_t chunk = 200 + rng.Below(3000);
            const Decoded d = robust::DecodeChunks(s, {chunk});
            ++*variants;
            ASSERT_TRUE(AllCodesDocumented(d)) << seed.Name << " variant " << v << where;
            const size_t matching = MatchingTailFrames(d, ref, seed.Channels);
            EXPECT_GE(matching, copyFrames) << seed.Name << " variant " << v << " chunk " << chunk << " changes"
                                            << where;
            const size_t lost = matching >= 2 * copyFrames ? 0 : 2 * copyFrames - matching;
            if (lost > *worst) *worst = lost;
        }
    }
}

TEST(Damage, BitFlipsRecover) {
    size_t variants = 0, worst = 0;
    RunFlips(false, 150, 7, &variants, &worst);
    std::printf("[damage] bit flips: %zu variants, at most %zu frames after the damage differ\n", variants, worst);
}

TEST(Damage, ByteFlipsRecover) {
    size_t variants = 0, worst = 0;
    RunFlips(true, 100, 11, &variants, &worst);
    std::printf("[damage] byte flips: %zu variants, at most %zu frames after the damage differ\n", variants, worst);
}

// Noise substitution carries its generator state across a damaged frame, so
// only the codes and the absence of faults are checked; the stream still
// resumes producing frames.
TEST(Damage, FlipsInANoiseSubstitutionStream) {
    robust::Random rng(99);
    const Bytes clean = robust::Seed("s22_pns");
    const Decoded ref = robust::DecodeWhole(clean);
    size_t variants = 0;
    for (size_t v = 0; v < 100; ++v) {
        Bytes damaged = clean;
        const size_t at = rng.Below(static_cast<uint32_t>(damaged.size()));
        if (v % 2 == 0)
            damaged[at] ^= static_cast<uint8_t>(1u << rng.Below(8));
        else
            damaged[at] = static_cast<uint8_t>(rng.Below(256));
        const Bytes s = robust::Concat({&damaged, &clean});
        const Decoded d = robust::DecodeChunks(s, {500});
        ++variants;
        ASSERT_TRUE(AllCodesDocumented(d)) << v;
        EXPECT_GE(d.Pcm.size(), ref.Pcm.size()) << v;
    }
    std::printf("[damage] flips in a noise substitution stream: %zu variants\n", variants);
}

struct HeaderDamage {
    const char* What;
    int Byte;        // byte of the header
    uint8_t Mask;    // bits replaced
    uint8_t Value;   // their new value
};

// Byte 1: ID(1) layer(2) protection_absent(1) in the low nibble; byte 2:
// profile(2) sampling_frequency_index(4) private(1) channel_configuration
// high bit; byte 3: channel_configuration low bits and the top bits of
// aac_frame_length.
const HeaderDamage kHeaderDamage[] = {
    {"layer 1", 1, 0x06, 0x02},
    {"layer 3", 1, 0x06, 0x06},
    {"profile 2", 2, 0xC0, 0x80},
    {"sampling_frequency_index 12", 2, 0x3C, 12 << 2},
    {"sampling_frequency_index 15", 2, 0x3C, 15 << 2},
    {"channel_configuration 0", 2, 0x01, 0x00},  // with byte 3 below
};

TEST(Damage, InvalidHeadersAreSteppedOver) {
    size_t variants = 0;
    for (const SeedStream& seed : {kExactSeeds[0], kExactSeeds[1]}) {
        const Bytes clean = robust::Seed(seed.Name);
        const auto frames = robust::SplitAdts(clean);
        const Decoded ref = robust::DecodeChunks(clean, [&] {
            std::vector<size_t> sizes;
            for (const robust::Span& f : frames) sizes.push_back(f.Length);
            return sizes;
        }());
        const size_t frameSamples = 1024 * static_cast<size_t>(seed.Channels);
        for (size_t k : {size_t{0}, size_t{3}, frames.size() / 2}) {
            for (int d = 0; d < 9; ++d) {
                Bytes s = clean;
                uint8_t* h = s.data() + frames[k].Offset;
                const size_t len = frames[k].Length;
                char what[64];
                if (d < 6) {
                    const HeaderDamage& hd = kHeaderDamage[d];
                    h[hd.Byte] = static_cast<uint8_t>((h[hd.Byte] & ~hd.Mask) | hd.Value);
                    if (d == 5) h[3] &= 0x3F;
                    std::snprintf(what, sizeof what, "%s", hd.What);
                } else {
                    // aac_frame_length 0, above channels x 1024, or its maximum.
                    const size_t bad = d == 6 ? 0 : d == 7 ? 1024 * static_cast<size_t>(seed.Channels) + 1 : 8191;
                    h[3] = static_cast<uint8_t>((h[3] & 0xFC) | ((bad >> 11) & 3));
                    h[4] = static_cast<uint8_t>(bad >> 3);
                    h[5] = static_cast<uint8_t>((h[5] & 0x1F) | ((bad & 7) << 5));
                    std::snprintf(what, sizeof what, "aac_frame_length %zu", bad);
                }
                // One frame per call, as a host that knows the frame sizes.
                std::vector<size_t> sizes;
                for (const robust::Span& f : frames) sizes.push_back(f.Length);
                const Decoded dec = robust::DecodeChunks(s, sizes);
                ++variants;
                ASSERT_TRUE(AllCodesDocumented(dec)) << what;
                // Decoding resumes 7 bytes after the refused sync. When nothing
                // there looks like a sync, the call's last attempt is the sync
                // search over the rest of the frame, which finds none and
                // drops it: code 6 (2 if fewer than 9 bytes were left to try).
                if (!HasSyncPattern(s, frames[k].Offset + 7, frames[k].Offset + len)) {
                    EXPECT_EQ(dec.Codes[k], len - 7 >= 9 ? AAC_DEC_NEED_MORE_DATA : AAC_DEC_BAD_INPUT)
                        << what << " frame " << k;
                    if (k + 1 < frames.size()) {
                        EXPECT_EQ(dec.Codes[k + 1], AAC_DEC_OK) << what << " frame " << k;
                    }
                }
                // The frames before are untouched; from two frames after on,
                // the PCM is the clean one.
                const size_t before = k > 0 ? (k - 1) * frameSamples : 0;
                ASSERT_GE(dec.Pcm.size(), before);
                EXPECT_TRUE(std::equal(dec.Pcm.begin(), dec.Pcm.begin() + static_cast<std::ptrdiff_t>(before),
                                       ref.Pcm.begin()))
                    << what << " frame " << k;
                EXPECT_TRUE(Recovered(dec, ref, frames.size() - k - 3, seed.Channels)) << what << " frame " << k;
            }
        }
    }
    std::printf("[damage] invalid headers: %zu variants\n", variants);
}

// An ADIF stream made of the raw data blocks of an ADTS stream decodes to
// the same PCM; its header cut at every byte (the rest given in a second
// call, or never) neither faults nor loses the stream.
TEST(Damage, AdifHeaderCutShort) {
    const Bytes adts = FirstFrames(robust::Seed("m48_mono"), 8);
    const Decoded ref = robust::DecodeWhole(adts);
    // One program_config_element: object_type 1, 48000 Hz (index 3), one
    // front single channel element, a 5-byte comment; copyright id present.
    const Bytes header = adif::AdifHeader({{1, 3, 1, 0, 0, 0, 0, 0, 5}}, true);
    const Bytes blocks = robust::RawBlocks(adts);
    const Bytes stream = robust::Concat({&header, &blocks});
    ASSERT_EQ(robust::DecodeWhole(stream).Pcm, ref.Pcm);

    size_t variants = 0;
    for (size_t cut = 1; cut < header.size(); ++cut) {
        const Decoded d = robust::DecodeChunks(stream, {cut, 0});
        ++variants;
        ASSERT_TRUE(AllCodesDocumented(d)) << cut;
        EXPECT_EQ(d.Codes[0], cut >= 9 ? AAC_DEC_NEED_MORE_DATA : AAC_DEC_OK) << cut;
        EXPECT_EQ(d.Pcm, ref.Pcm) << cut;

        // The stream ends inside the header: nothing is produced; after a
        // reset the same handle decodes the whole stream.
        AacDecHandle* h = nullptr;
        ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
        const Decoded cutOnly = robust::DecodeChunks(robust::Slice(stream, 0, cut), {0}, h);
        ++variants;
        ASSERT_TRUE(AllCodesDocumented(cutOnly)) << cut;
        EXPECT_TRUE(cutOnly.Pcm.empty()) << cut;
        ASSERT_EQ(AAC_DEC_Reset(&h), AAC_DEC_OK);
        EXPECT_EQ(robust::DecodeChunks(stream, {0}, h).Pcm, ref.Pcm) << cut;
        AAC_DEC_Cleanup(&h);
    }
    // The header followed by cut raw blocks: whatever is complete decodes.
    for (size_t cut = header.size() + 1; cut < stream.size(); cut += 13) {
        const Decoded d = robust::DecodeWhole(robust::Slice(stream, 0, cut));
        ++variants;
        ASSERT_TRUE(AllCodesDocumented(d)) << cut;
        ASSERT_LE(d.Pcm.size(), ref.Pcm.size());
        EXPECT_TRUE(std::equal(d.Pcm.begin(), d.Pcm.end(), ref.Pcm.begin())) << cut;
    }
    std::printf("[damage] cut ADIF headers and blocks: %zu variants\n", variants);
}

// A hand-made frame put in place of frame k of a real stream.
Bytes ReplaceFrame(const Bytes& s, size_t k, const Bytes& frame) {
    const auto frames = robust::SplitAdts(s);
    Bytes out = robust::Slice(s, 0, frames[k].Offset);
    out.insert(out.end(), frame.begin(), frame.end());
    out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(frames[k].Offset + frames[k].Length), s.end());
    return out;
}

// Frame k of the stream holds its channel element followed by an LFE: the
// LFE is one channel too many, so the frame is refused (code 2) after its
// first element was synthesized. The reference is the same stream with
// that frame holding the channel element alone: the two give the same PCM
// except for frame k's own output, which the refused frame does not count.
TEST(Damage, ChannelElementFollowedByAnLfe) {
    size_t variants = 0;
    for (const SeedStream& seed : {kExactSeeds[1], kExactSeeds[0]}) {
        const Bytes clean = robust::Seed(seed.Name);
        adts::HeaderFields f;
        f.ChannelConfig = seed.Channels;
        f.RateIndex = seed.Channels == 2 ? 4 : 3;
        BitWriter extra;
        if (seed.Channels == 2) adts::PutSilentCpe(&extra); else adts::PutSilentSce(&extra);
        adts::PutSilentLfe(&extra);
        adts::PutEnd(&extra);
        // adts_buffer_fullness 0x7FF makes header bytes 5 and 6 a sync pattern
        // when the frame length ends in binary 111; a spare byte after the
        // END element avoids that.
        if ((extra.Bytes.size() + 7) % 8 == 7) extra.Bytes.push_back(0);
        const Bytes withLfe = adts::Frame(f, extra.Bytes);
        const Bytes alone = adts::Frame(f, adts::SilentBlock(seed.Channels));
        ASSERT_FALSE(HasSyncPattern(withLfe, 2, withLfe.size()));
        const size_t frameSamples = 1024 * static_cast<size_t>(seed.Channels);
        for (size_t k : {size_t{2}, size_t{7}}) {
            const Bytes bad = ReplaceFrame(clean, k, withLfe);
            const Bytes good = ReplaceFrame(clean, k, alone);
            std::vector<size_t> sizes;
            for (const robust::Span& sp : robust::SplitAdts(bad)) sizes.push_back(sp.Length);
            const Decoded d = robust::DecodeChunks(bad, sizes);
            const Decoded r = robust::DecodeChunks(good, sizes);
            ++variants;
            ASSERT_TRUE(AllCodesDocumented(d));
            // -5 steps 2 bytes past the sync; the sync search over the rest of
            // the frame is the call's last attempt and finds nothing (6).
            EXPECT_EQ(d.Codes[k], AAC_DEC_NEED_MORE_DATA) << seed.Name << " frame " << k;
            EXPECT_EQ(d.Counted[k], 0) << seed.Name << " frame " << k;
            EXPECT_EQ(d.Codes[k + 1], AAC_DEC_OK) << seed.Name << " frame " << k;
            std::vector<int16_t> expected = r.Pcm;
            const auto at = expected.begin() + static_cast<std::ptrdiff_t>((k - 1) * frameSamples);
            expected.erase(at, at + static_cast<std::ptrdiff_t>(frameSamples));
            EXPECT_EQ(d.Pcm, expected) << seed.Name << " frame " << k;
        }
    }
    std::printf("[damage] channel element followed by an LFE: %zu variants\n", variants);
}

// The elements of a frame of each channel_configuration from 3 to 7.
Bytes MultiChannelBlock(int config) {
    BitWriter w;
    adts::PutSilentSce(&w);
    adts::PutSilentCpe(&w);
    if (config == 4) adts::PutSilentSce(&w);
    if (config >= 5) adts::PutSilentCpe(&w);
    if (config == 7) adts::PutSilentCpe(&w);
    if (config >= 6) adts::PutSilentLfe(&w);
    adts::PutEnd(&w);
    return w.Bytes;
}

// Frames of 3 to 8 channels are refused one by one (code 5) without
// touching anything a later stereo frame uses: the stereo stream after them
// decodes exactly as on its own.
TEST(Damage, FramesOfThreeToEightChannels) {
    const Bytes stereo = robust::Seed("s44_stereo");
    const Decoded ref = robust::DecodeWhole(stereo);
    size_t variants = 0;
    for (int config = 3; config <= 7; ++config) {
        adts::HeaderFields f;
        f.ChannelConfig = config;
        const Bytes frame = adts::Frame(f, MultiChannelBlock(config));
        Bytes s;
        adts::Append(&s, frame, 3);
        s.insert(s.end(), stereo.begin(), stereo.end());
        std::vector<size_t> sizes(3, frame.size());
        for (const robust::Span& sp : robust::SplitAdts(stereo)) sizes.push_back(sp.Length);
        const Decoded d = robust::DecodeChunks(s, sizes);
        ++variants;
        ASSERT_TRUE(AllCodesDocumented(d));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.Codes[static_cast<size_t>(i)], AAC_DEC_STREAM_ERROR) << config;
        EXPECT_EQ(d.Pcm, ref.Pcm) << "channel_configuration " << config;

        // Through AAC_DEC_Decode_Frame in odd chunks: codes documented, and the
        // stereo frames still come out.
        const Decoded g = robust::DecodeFrameCalls(s, {97});
        ++variants;
        ASSERT_TRUE(AllCodesDocumented(g));
        EXPECT_EQ(g.Pcm, ref.Pcm) << config;
    }
    // A refused frame of this kind ends the call's frame loop: given the
    // whole stream at once, the call returns 5 with nothing counted and keeps
    // the rest staged; each later call steps over one more refused frame and
    // then decodes what follows.
    {
        adts::HeaderFields f;
        f.ChannelConfig = 6;
        const Bytes frame = adts::Frame(f, MultiChannelBlock(6));
        Bytes s;
        adts::Append(&s, frame, 2);
        s.insert(s.end(), stereo.begin(), stereo.end());
        AacDecHandle* h = nullptr;
        ASSERT_EQ(AAC_DEC_Init(&h), AAC_DEC_OK);
        const Decoded first = robust::DecodeChunks(s, {0}, h);
        EXPECT_EQ(first.Codes, std::vector<int>{AAC_DEC_STREAM_ERROR});
        EXPECT_TRUE(first.Pcm.empty());
        const Bytes more = robust::Slice(stereo, 0, 9);  // the start of one more frame
        const Decoded second = robust::DecodeChunks(more, {0}, h);
        EXPECT_EQ(second.Codes, std::vector<int>{AAC_DEC_STREAM_ERROR});
        EXPECT_TRUE(second.Pcm.empty());
        const Decoded third = robust::DecodeChunks(more, {0}, h);
        EXPECT_EQ(third.Codes, std::vector<int>{AAC_DEC_NEED_MORE_DATA});
        EXPECT_EQ(third.Pcm, ref.Pcm);
        AAC_DEC_Cleanup(&h);
        ++variants;
    }
    // The encoder's own 5.1 stream: every frame refused, then a stereo stream
    // on the same handle decodes exactly.
    const Bytes surround = robust::Seed("c6_51");
    std::vector<size_t> sizes;
    for (const robust::Span& sp : robust::SplitAdts(surround)) sizes.push_back(sp.Length);
    for (const robust::Span& sp : robust::SplitAdts(stereo)) sizes.push_back(sp.Length);
    const Decoded d = robust::DecodeChunks(robust::Concat({&surround, &stereo}), sizes);
    ++variants;
    ASSERT_TRUE(AllCodesDocumented(d));
    EXPECT_EQ(d.Codes[0], AAC_DEC_STREAM_ERROR);
    EXPECT_EQ(d.Pcm, ref.Pcm);
    std::printf("[damage] frames of 3 to 8 channels: %zu variants\n", variants);
}

}  // namespace

namespace {

// Checks that s decodes to the PCM of one AAC_DEC_Decode call on the whole
// padded stream at each chunking, through both calls with the end step.
::testing::AssertionResult SameAtEveryChunking(const Bytes& s, std::initializer_list<size_t> chunkings) {
    const hostloop::Run whole = hostloop::DecodeLoop(hostloop::Padded(s), hostloop::Fixed(0), false);
    for (size_t chunk : chunkings) {
        const hostloop::Run viaDecode = hostloop::DecodeLoop(s, hostloop::Fixed(chunk));
        const hostloop::Run viaFrame = hostloop::FrameLoop(s, hostloop::Fixed(chunk));
        for (const hostloop::Run* r : {&viaDecode, &viaFrame}) {
            const char* call = r == &viaDecode ? "AAC_DEC_Decode" : "AAC_DEC_Decode_Frame";
            if (!r->Error.empty())
                return ::testing::AssertionFailure() << call << ", chunks of " << chunk << ": " << r->Error;
            if (r->Pcm != whole.Pcm)
                return ::testing::AssertionFailure() << call << ", chunks of " << chunk << ": " << r->Pcm.size()
                                                     << " samples against " << whole.Pcm.size();
        }
    }
    return ::testing::AssertionSuccess();
}

// The damaged variants of a seed stream: garbage before it (no sync in it,
// random bytes, runs of 0xFF, of lengths around a 14/15-byte chunk), bit and
// byte flips, invalid headers.
std::vector<std::pair<std::string, Bytes>> DamagedVariants(const Bytes& clean, robust::Random* rng) {
    std::vector<std::pair<std::string, Bytes>> v;
    for (size_t len : {1u, 13u, 14u, 15u, 29u, 1000u}) {
        for (int kind = 0; kind < 3; ++kind) {
            Bytes garbage(len);
            for (uint8_t& b : garbage)
                b = kind == 0 ? static_cast<uint8_t>(rng->Below(255)) : kind == 1 ? static_cast<uint8_t>(rng->Below(256)) : 0xFF;
            if (len >= 4 && garbage[0] == 'A') garbage[0] = 'B';
            v.push_back({"garbage " + std::to_string(len) + " kind " + std::to_string(kind), robust::Concat({&garbage, &clean})});
        }
    }
    for (int i = 0; i < 6; ++i) {
        Bytes s = clean;
        for (int k = 0; k < 4; ++k) {
            const size_t at = rng->Below(static_cast<uint32_t>(s.size()));
            if (i % 2 == 0) s[at] ^= static_cast<uint8_t>(1u << rng->Below(8));
            else s[at] = static_cast<uint8_t>(rng->Below(256));
        }
        v.push_back({std::string(i % 2 == 0 ? "bit" : "byte") + " flips " + std::to_string(i), s});
    }
    const auto frames = robust::SplitAdts(clean);
    for (size_t k : {size_t{2}, frames.size() / 2}) {
        Bytes s = clean;
        s[frames[k].Offset + 2] = static_cast<uint8_t>((s[frames[k].Offset + 2] & ~0x3C) | (13 << 2));
        v.push_back({"invalid rate index in frame " + std::to_string(k), s});
    }
    return v;
}

}  // namespace

// A sync whose first byte ends one call and whose second starts the next is
// found (the 0xFF stays staged): damaged streams decode the same at every
// chunking, 14 and 15 bytes included, through both calls.
TEST(Damage, DamagedStreamsDecodeTheSameAtEveryChunking) {
    robust::Random rng(20261224);
    size_t variants = 0;
    for (const char* name : {"s44_stereo", "m48_mono", "s22_pns", "m8_mono"}) {
        const Bytes clean = robust::Seed(name);
        for (const auto& [what, s] : DamagedVariants(clean, &rng)) {
            EXPECT_TRUE(SameAtEveryChunking(s, {1, 7, 14, 15, 333, 4096})) << name << ", " << what;
            ++variants;
        }
    }
    std::printf("[damage] %zu damaged variants, 6 chunkings, both calls: the whole-stream PCM\n", variants);
}

// A frame is read within its aac_frame_length, and a bare header found by a
// sync search is skipped as at the start of an attempt: (a) every fifth
// frame of a clean stream declares 20 bytes less than it holds: those frames
// fail as invalid at every chunking; (b) 13 bytes of garbage, a bare 7-byte
// header, then the clean stream.
TEST(Damage, FramesOverrunningTheirLengthAndBareHeadersAfterGarbage) {
    const Bytes clean = robust::Seed("s44_stereo");
    const auto frames = robust::SplitAdts(clean);
    Bytes shortened = clean;
    size_t lowered = 0;
    for (size_t k = 4; k < frames.size(); k += 5) {
        uint8_t* h = shortened.data() + frames[k].Offset;
        const size_t len = frames[k].Length - 20;
        h[3] = static_cast<uint8_t>((h[3] & 0xFC) | ((len >> 11) & 3));
        h[4] = static_cast<uint8_t>(len >> 3);
        h[5] = static_cast<uint8_t>((h[5] & 0x1F) | ((len & 7) << 5));
        ++lowered;
    }
    Bytes bare(13, 0x11);
    const Bytes header = robust::Slice(clean, 0, 7);
    bare.insert(bare.end(), header.begin(), header.end());
    bare[13 + 3] = static_cast<uint8_t>(bare[13 + 3] & 0xFC);  // aac_frame_length 7: the header alone
    bare[13 + 4] = 0;
    bare[13 + 5] = static_cast<uint8_t>((bare[13 + 5] & 0x1F) | (7 << 5));
    bare.insert(bare.end(), clean.begin(), clean.end());

    // (c) A 2-block frame whose last block, 1 byte, is refused, right before
    // the clean stream: the step after it stays within the frame, so the
    // next sync is found whether or not it was staged with the refused block.
    adts::HeaderFields two;
    two.ChannelConfig = 2;
    two.RawBlocks = 2;
    BitWriter cpe;
    adts::PutSilentCpe(&cpe);
    adts::PutEnd(&cpe);
    Bytes payload = cpe.Bytes;
    payload.push_back(0x20);  // a CPE cut after its id
    Bytes refusedLast = adts::Header(two, static_cast<int>(payload.size()));
    refusedLast.insert(refusedLast.end(), payload.begin(), payload.end());
    refusedLast.insert(refusedLast.end(), clean.begin(), clean.end());

    const std::initializer_list<size_t> chunkings = {1, 7, 13, 14, 20, 21, 100, 333, 4096, 100000};
    EXPECT_TRUE(SameAtEveryChunking(shortened, chunkings)) << "every fifth frame 20 bytes short";
    EXPECT_TRUE(SameAtEveryChunking(bare, chunkings)) << "garbage, a bare header, the stream";
    for (size_t cut = 1; cut < refusedLast.size() && cut < 64; ++cut)
        EXPECT_TRUE(SameAtEveryChunking(refusedLast, {cut})) << "a refused 1-byte last block, chunks of " << cut;
    EXPECT_EQ(robust::DecodeWhole(refusedLast).Pcm.size(), robust::DecodeWhole(clean).Pcm.size() + 2048);

    // The shortened frames are refused (each costs its own frame and, with
    // the overlap, the next one's first half); the bare header costs nothing.
    const Decoded ref = robust::DecodeWhole(robust::Concat({&clean}));
    const Decoded s = robust::DecodeWhole(shortened);
    EXPECT_EQ(s.Pcm.size(), ref.Pcm.size() - lowered * 2048);
    const Decoded b = robust::DecodeWhole(bare);
    EXPECT_EQ(b.Pcm, ref.Pcm);
}

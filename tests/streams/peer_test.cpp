// fixaac's PCM against independent float decoders of the same streams.
//
// Peers (made by scripts/make_streams.sh): ffmpeg's float AAC decoder, which
// outputs the first frame too, so its first 1024 samples per channel are
// dropped to line up with fixaac's uncounted first frame; and faad at the
// core rate, which already starts at the second frame. Float samples are
// rounded to int16 and clipped before comparing.
//
// Which peer and which measure:
// - Main-profile streams: prediction is parsed and ignored by design, so the
//   PCM is only required to decode without error.
// - Streams with noise substitution: every decoder has its own random
//   generator, so levels are compared: the RMS of each channel over the
//   stream within 0.5 dB, and per frame within 2 dB.
// - Streams with intensity bands under ms_mask_present 2: ffmpeg inverts the
//   intensity sign of those bands, which the standard does not, so faad is
//   the peer.
// - Every other stream: ffmpeg; max abs difference <= 3 LSB and SNR >= 75 dB.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "stream_set.h"

namespace teststreams {
namespace {

struct Figures {
    bool Present = false;      // the peer's PCM was found
    size_t PeerSamples = 0;    // after alignment
    int MaxDiff = 0;           // LSB
    double SnrDb = 0;          // signal = peer, noise = ours - peer
    double RmsDb[2] = {0, 0};  // ours against peer, whole stream, per channel
    double WorstFrameDb = 0;   // largest per-frame RMS ratio among frames above the floor
};

// Frames quieter than this RMS in both decoders (about -64 dBFS) are left
// out of the per-frame level comparison, where a ratio means little.
constexpr double kLevelFloor = 20.0;

double Db(double ratio) { return 10.0 * std::log10(ratio); }

Figures Compare(const std::vector<int16_t>& ours, const std::string& path, size_t dropSamples, int channels) {
    Figures f;
    std::vector<float> raw;
    if (!ReadFloatPcm(path, &raw)) return f;
    f.Present = true;
    std::vector<int16_t> peer(raw.size() > dropSamples ? raw.size() - dropSamples : 0);
    for (size_t i = 0; i < peer.size(); ++i) peer[i] = FloatToPcm16(raw[dropSamples + i]);
    f.PeerSamples = peer.size();
    const size_t n = std::min(peer.size(), ours.size());
    double signal = 0, noise = 0;
    double chOurs[2] = {0, 0}, chPeer[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        const double a = ours[i], b = peer[i];
        f.MaxDiff = std::max(f.MaxDiff, static_cast<int>(std::abs(ours[i] - peer[i])));
        signal += b * b;
        noise += (a - b) * (a - b);
        chOurs[i % static_cast<size_t>(channels)] += a * a;
        chPeer[i % static_cast<size_t>(channels)] += b * b;
    }
    f.SnrDb = noise == 0 ? INFINITY : Db(signal / noise);
    for (int c = 0; c < channels; ++c)
        f.RmsDb[c] = (chOurs[c] == 0 && chPeer[c] == 0) ? 0 : (chPeer[c] == 0 || chOurs[c] == 0) ? INFINITY
                                                                                             : Db(chOurs[c] / chPeer[c]);
    const size_t frame = 1024 * static_cast<size_t>(channels);
    for (size_t start = 0; start + frame <= n; start += frame) {
        for (int c = 0; c < channels; ++c) {
            double eo = 0, ep = 0;
            for (size_t i = start + static_cast<size_t>(c); i < start + frame; i += static_cast<size_t>(channels)) {
                eo += static_cast<double>(ours[i]) * ours[i];
                ep += static_cast<double>(peer[i]) * peer[i];
            }
            eo /= 1024;
            ep /= 1024;
            if (eo < kLevelFloor * kLevelFloor && ep < kLevelFloor * kLevelFloor) continue;
            const double d = (eo == 0 || ep == 0) ? INFINITY : std::fabs(Db(eo / ep));
            f.WorstFrameDb = std::max(f.WorstFrameDb, d);
        }
    }
    return f;
}

std::string Show(const Figures& f, int channels) {
    if (!f.Present) return "missing";
    char level[40];
    if (channels == 2)
        std::snprintf(level, sizeof level, "%+6.2f/%+6.2f", f.RmsDb[0], f.RmsDb[1]);
    else
        std::snprintf(level, sizeof level, "%+6.2f", f.RmsDb[0]);
    char text[160];
    std::snprintf(text, sizeof text, "max %5d  SNR %7.2f dB  level %s dB  frame %5.2f dB", f.MaxDiff, f.SnrDb,
                  level, f.WorstFrameDb);
    return text;
}

TEST(StreamPeers, PcmAgreesWithFfmpegAndFaad) {
    const StreamSet& set = TheStreamSet();
    FIXAAC_REQUIRE_STREAMS(set);
    int exact = 0, level = 0, decodeOnly = 0;
    for (const StreamInfo& info : set.Streams) {
        if (!info.Twin.empty()) continue;  // derived streams are held to their twins' PCM instead
        SCOPED_TRACE(info.File);
        const DirectDecode d = DecodeDirect(set.Bytes.at(info.File), info.Channels);
        ASSERT_EQ(d.FailedCall, -1) << "block " << d.FailedCall << " failed with " << d.FailCode;
        const size_t first = 1024 * static_cast<size_t>(info.Channels);
        ASSERT_GE(d.Pcm.size(), first);
        const std::vector<int16_t> ours(d.Pcm.begin() + static_cast<long>(first), d.Pcm.end());

        const std::string stem = set.Dir + "/" + info.Stem();
        const Figures ff = Compare(ours, stem + ".ffmpeg.f32", first, info.Channels);
        const Figures fa = Compare(ours, stem + ".faad.f32", 0, info.Channels);
        ASSERT_TRUE(ff.Present && fa.Present) << MissingStreamsHelp(set.Dir, "peer PCM of " + info.File + " missing");

        const char* rule;
        if (info.Has("main") || d.Stats.Prediction > 0) {
            rule = "decode only";
            ++decodeOnly;
        } else if (info.Has("pns") || d.Stats.Noise > 0) {
            rule = d.Stats.Ms2Intensity > 0 ? "level, faad" : "level, ffmpeg";
            const Figures& p = d.Stats.Ms2Intensity > 0 ? fa : ff;
            EXPECT_EQ(p.PeerSamples, ours.size());
            for (int c = 0; c < info.Channels; ++c) EXPECT_LE(std::fabs(p.RmsDb[c]), 0.5) << "channel " << c;
            EXPECT_LE(p.WorstFrameDb, 2.0);
            ++level;
        } else {
            rule = d.Stats.Ms2Intensity > 0 ? "exact, faad" : "exact, ffmpeg";
            const Figures& p = d.Stats.Ms2Intensity > 0 ? fa : ff;
            EXPECT_EQ(p.PeerSamples, ours.size());
            EXPECT_LE(p.MaxDiff, 3);
            EXPECT_GE(p.SnrDb, 75.0);
            ++exact;
        }
        std::printf("[ streams  ] %-20s %-14s ffmpeg: %s\n", info.File.c_str(), rule, Show(ff, info.Channels).c_str());
        std::printf("[ streams  ] %-20s %-14s faad:   %s\n", "", "", Show(fa, info.Channels).c_str());
    }
    std::printf("[ streams  ] peers: %d streams compared sample by sample, %d by level, %d decode only\n", exact,
                level, decodeOnly);
}

}  // namespace
}  // namespace teststreams

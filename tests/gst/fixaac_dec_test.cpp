// fixaacdec under GstHarness and in small pipelines: caps negotiation and
// refusals, timestamps, seeking, damaged input, many elements at once. The
// element is registered statically (not loaded from the build tree), the
// streams are the whole-stream test set and the long stream of the gst
// fixture (tests/gst/CMakeLists.txt).
#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixaac_dec.h"

// LeakSanitizer builds: GLib's library constructors keep a block for the
// life of the process, which is not ours to free. The precise unwinder is
// needed to see them through GLib, which keeps no frame pointers.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                            24000, 22050, 16000, 12000, 11025, 8000};

// The whole-stream test set's base stream of each rate, stereo and mono.
std::string RateStream(int index, int channels) {
    static const char* const kStereo[12] = {
        "s96_chord_hi", "s88_sweep_lo", "s64_chord_ms",  "s48_chord_is",
        "s44_loud",     "s32_sweep_ms", "s24_clicks_is", "s22_chord_fil",
        "s16_noise_pns", "s12_sweep_is", "s11_clicks",   "s8_chord_ms"};
    static const char* const kMono[12] = {
        "m96_sweep_hi", "m88_clicks", "m64_chord",  "m48_loud_hi", "m44_clicks_lo", "m32_noise_pns",
        "m24_clicks",   "m22_sweep",  "m16_chord",  "m12_clicks",  "m11_noise_pns", "m8_chord"};
    return std::string(channels == 2 ? kStereo[index] : kMono[index]) + ".aac";
}

std::string StreamPath(const std::string& file) {
    const char* env = std::getenv("FIXAAC_STREAMS");
    const std::string dir = env != nullptr && *env != '\0' ? env : FIXAAC_BINARY_DIR "/streams";
    return dir + "/" + file;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The frames of an ADTS stream, each with its header.
std::vector<Bytes> AdtsFrames(const Bytes& s) {
    std::vector<Bytes> frames;
    size_t at = 0;
    while (at + 7 <= s.size() && s[at] == 0xFF && (s[at + 1] & 0xF6) == 0xF0) {
        const size_t length = ((s[at + 3] & 3u) << 11) | (s[at + 4] << 3) | (s[at + 5] >> 5);
        if (length < 7 || at + length > s.size()) break;
        frames.emplace_back(s.begin() + at, s.begin() + at + length);
        at += length;
    }
    return frames;
}

// Pieces of `chunk` bytes.
std::vector<Bytes> Chunks(const Bytes& s, size_t chunk) {
    std::vector<Bytes> pieces;
    for (size_t at = 0; at < s.size(); at += chunk)
        pieces.emplace_back(s.begin() + at, s.begin() + std::min(s.size(), at + chunk));
    return pieces;
}

// The AudioSpecificConfig of an AAC LC track: object type 2, rate index,
// channel configuration, no extensions.
Bytes AudioSpecificConfig(int rateIndex, int channelConfig) {
    const unsigned bits = (2u << 11) | (static_cast<unsigned>(rateIndex) << 7) |
                          (static_cast<unsigned>(channelConfig) << 3);
    return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits & 0xFF)};
}

GstBuffer* ToBuffer(const Bytes& b) {
    return gst_buffer_new_memdup(b.data(), b.size());
}

struct Output {
    Bytes Pcm;
    std::vector<GstClockTime> Pts;
    std::vector<GstClockTime> Durations;
    size_t BuffersBeforeEos = 0;
    int Rate = 0;
    int Channels = 0;
    std::string Format, Layout;
    uint64_t ChannelMask = 0;
    GstFlowReturn LastFlow = GST_FLOW_OK;
    std::vector<std::string> Warnings, Errors;
};

void PullAll(GstHarness* h, Output* out) {
    while (GstBuffer* b = gst_harness_try_pull(h)) {
        out->Pts.push_back(GST_BUFFER_PTS(b));
        out->Durations.push_back(GST_BUFFER_DURATION(b));
        GstMapInfo map;
        gst_buffer_map(b, &map, GST_MAP_READ);
        out->Pcm.insert(out->Pcm.end(), map.data, map.data + map.size);
        gst_buffer_unmap(b, &map);
        gst_buffer_unref(b);
    }
}

void CollectMessages(GstBus* bus, Output* out) {
    while (GstMessage* m = gst_bus_pop(bus)) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            gst_message_parse_error(m, &error, &debug);
            out->Errors.push_back(error->message);
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
            gst_message_parse_warning(m, &error, &debug);
            out->Warnings.push_back(error->message);
        }
        if (error != nullptr) g_error_free(error);
        g_free(debug);
        gst_message_unref(m);
    }
}

// Runs `buffers` through a harnessed fixaacdec with sink caps `caps`; with
// a rate, buffer i gets the timestamp of sample i * 1024 (as aacparse and
// qtdemux give them).
Output Decode(GstCaps* caps, const std::vector<Bytes>& buffers, int rate = 0,
              int maxErrors = -1) {
    Output out;
    GstHarness* h = gst_harness_new("fixaacdec");
    g_object_set(h->element, "max-errors", maxErrors, nullptr);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps(h, caps);
    for (size_t i = 0; i < buffers.size(); ++i) {
        GstBuffer* b = ToBuffer(buffers[i]);
        if (rate > 0) {
            GST_BUFFER_PTS(b) = gst_util_uint64_scale_int(i * 1024, GST_SECOND, rate);
            GST_BUFFER_DURATION(b) =
                gst_util_uint64_scale_int((i + 1) * 1024, GST_SECOND, rate) - GST_BUFFER_PTS(b);
        }
        out.LastFlow = gst_harness_push(h, b);
        PullAll(h, &out);
        if (out.LastFlow != GST_FLOW_OK) break;
    }
    out.BuffersBeforeEos = out.Pts.size();
    gst_harness_push_event(h, gst_event_new_eos());
    PullAll(h, &out);
    if (GstCaps* srcCaps = gst_pad_get_current_caps(h->sinkpad)) {
        const GstStructure* s = gst_caps_get_structure(srcCaps, 0);
        gst_structure_get_int(s, "rate", &out.Rate);
        gst_structure_get_int(s, "channels", &out.Channels);
        if (const char* f = gst_structure_get_string(s, "format")) out.Format = f;
        if (const char* l = gst_structure_get_string(s, "layout")) out.Layout = l;
        guint64 mask = 0;
        if (gst_structure_get(s, "channel-mask", GST_TYPE_BITMASK, &mask, nullptr))
            out.ChannelMask = mask;
        gst_caps_unref(srcCaps);
    }
    CollectMessages(bus, &out);
    gst_element_set_bus(h->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(h);
    return out;
}

GstCaps* AdtsCaps(bool framed = true) {
    return gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                               G_TYPE_STRING, "adts", "framed", G_TYPE_BOOLEAN, framed, nullptr);
}

GstCaps* RawCaps(const Bytes& config, int rate, int channels) {
    GstBuffer* data = ToBuffer(config);
    GstCaps* caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4,
                                        "stream-format", G_TYPE_STRING, "raw", "framed",
                                        G_TYPE_BOOLEAN, TRUE, "rate", G_TYPE_INT, rate,
                                        "channels", G_TYPE_INT, channels, "codec_data",
                                        GST_TYPE_BUFFER, data, nullptr);
    gst_buffer_unref(data);
    return caps;
}

GstClockTime FrameTime(int rate) { return gst_util_uint64_scale_int(1024, GST_SECOND, rate); }

GstClockTime SampleTime(uint64_t samples, int rate) {
    return gst_util_uint64_scale_int(samples, GST_SECOND, rate);
}

// Output timestamps start at 0 and follow each other without gap or overlap
// (to the nanosecond that rounding a frame's duration may leave).
void ExpectContiguousFromZero(const Output& out) {
    ASSERT_FALSE(out.Pts.empty());
    EXPECT_EQ(out.Pts[0], 0u);
    for (size_t i = 0; i + 1 < out.Pts.size(); ++i) {
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(out.Durations[i]));
        const GstClockTime end = out.Pts[i] + out.Durations[i];
        ASSERT_LE(end > out.Pts[i + 1] ? end - out.Pts[i + 1] : out.Pts[i + 1] - end, 1u)
            << "buffer " << i;
    }
}

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(gst_fixaac_dec_register(nullptr));
    }
};
const auto* const kGst = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        if (ReadFile(StreamPath("manifest.txt")).empty())
            GTEST_SKIP() << "no whole-stream test set in " << StreamPath("")
                         << " (ctest makes it with the fixture fixaac_make_streams)";
    }
};

// ---------------------------------------------------------------------------
// Caps

using FixaacDecCaps = Streams;

TEST_F(FixaacDecCaps, EveryRateMonoAndStereoAdtsAndRawNegotiateTheStreamsFormat) {
    for (int r = 0; r < 12; ++r) {
        for (int channels : {1, 2}) {
            const std::string file = RateStream(r, channels);
            SCOPED_TRACE(file);
            const std::vector<Bytes> frames = AdtsFrames(ReadFile(StreamPath(file)));
            ASSERT_GT(frames.size(), 10u);
            const Output adts = Decode(AdtsCaps(), frames);
            EXPECT_EQ(adts.Rate, kRates[r]);
            EXPECT_EQ(adts.Channels, channels);
            EXPECT_EQ(adts.Format, "S16LE");
            EXPECT_EQ(adts.Layout, "interleaved");
            // Standard positions: mono has no mask, stereo is front left + right.
            EXPECT_EQ(adts.ChannelMask, channels == 2 ? 0x3u : 0u);
            EXPECT_EQ(adts.Pcm.size(), (frames.size() - 1) * 2048u * channels);
            EXPECT_TRUE(adts.Errors.empty() && adts.Warnings.empty());

            // The same access units without their headers, as a demuxer gives
            // them: the element's ADTS headers from codec_data decode alike.
            std::vector<Bytes> units;
            for (const Bytes& f : frames) units.emplace_back(f.begin() + 7, f.end());
            const Output raw = Decode(RawCaps(AudioSpecificConfig(r, channels), kRates[r], channels),
                                      units);
            EXPECT_EQ(raw.Rate, kRates[r]);
            EXPECT_EQ(raw.Channels, channels);
            EXPECT_TRUE(raw.Pcm == adts.Pcm) << "raw access units decode to other PCM";
        }
    }
}

TEST(FixaacDecRefusal, MoreThanTwoChannelsAnd7350HzFailWithAnErrorThatSaysWhy) {
    struct Case {
        const char* Name;
        GstCaps* Caps;
        const char* Why;  // part of the error text
    };
    GstCaps* adts6 = AdtsCaps();
    gst_caps_set_simple(adts6, "channels", G_TYPE_INT, 6, "rate", G_TYPE_INT, 48000, nullptr);
    GstCaps* adts7350 = AdtsCaps();
    gst_caps_set_simple(adts7350, "channels", G_TYPE_INT, 2, "rate", G_TYPE_INT, 7350, nullptr);
    const Case cases[] = {
        {"adts 6 channels", adts6, "6 channels"},
        {"adts 7350 Hz", adts7350, "7350 Hz"},
        {"raw 5.1 (configuration 6)", RawCaps(AudioSpecificConfig(3, 6), 48000, 6), "6 channels"},
        {"raw 7350 Hz (index 12)", RawCaps(AudioSpecificConfig(12, 2), 7350, 2), "7350 Hz"},
        {"raw program_config_element", RawCaps(AudioSpecificConfig(4, 0), 44100, 2),
         "program_config_element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GstHarness* h = gst_harness_new("fixaacdec");
        GstBus* bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        gst_harness_set_src_caps(h, c.Caps);
        EXPECT_NE(gst_harness_push(h, ToBuffer(Bytes(100, 0))), GST_FLOW_OK);
        Output out;
        CollectMessages(bus, &out);
        ASSERT_EQ(out.Errors.size(), 1u);
        EXPECT_NE(out.Errors[0].find(c.Why), std::string::npos) << out.Errors[0];
        gst_element_set_bus(h->element, nullptr);
        gst_object_unref(bus);
        gst_harness_teardown(h);
    }
}

// ---------------------------------------------------------------------------
// Timestamps

using FixaacDecTimestamps = Streams;

TEST_F(FixaacDecTimestamps, FramedAdtsStartsAtZeroAndIsContiguous) {
    const std::vector<Bytes> frames = AdtsFrames(ReadFile(StreamPath("s44_chord_lo.aac")));
    const Output out = Decode(AdtsCaps(), frames, 44100);
    ExpectContiguousFromZero(out);
    // Every frame but the library's uncounted first one, one buffer each,
    // each at the time of its samples.
    ASSERT_EQ(out.Pts.size(), frames.size() - 1);
    for (size_t i = 0; i < out.Pts.size(); ++i) ASSERT_EQ(out.Pts[i], SampleTime(i * 1024, 44100));
    EXPECT_EQ(out.Pts.back() + out.Durations.back(), SampleTime((frames.size() - 1) * 1024, 44100));
}

TEST_F(FixaacDecTimestamps, UnframedInputInOddChunksGivesTheSamePcmAndTimes) {
    const Bytes stream = ReadFile(StreamPath("m16_chord.aac"));
    const Output framed = Decode(AdtsCaps(), AdtsFrames(stream), 16000);
    for (size_t chunk : {1u, 13u, 1000u, 100000u}) {
        SCOPED_TRACE(chunk);
        std::vector<Bytes> pieces = Chunks(stream, chunk);
        // Timestamps on the first buffer only, as a byte source gives them.
        Output out;
        GstHarness* h = gst_harness_new("fixaacdec");
        gst_harness_set_src_caps(h, AdtsCaps(false));
        for (size_t i = 0; i < pieces.size(); ++i) {
            GstBuffer* b = ToBuffer(pieces[i]);
            if (i == 0) GST_BUFFER_PTS(b) = 0;
            ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
            PullAll(h, &out);
        }
        gst_harness_push_event(h, gst_event_new_eos());
        PullAll(h, &out);
        gst_harness_teardown(h);
        EXPECT_TRUE(out.Pcm == framed.Pcm);
        ExpectContiguousFromZero(out);
        EXPECT_EQ(out.Pts.back() + out.Durations.back(),
                  framed.Pts.back() + framed.Durations.back());
    }
}

TEST_F(FixaacDecTimestamps, LastShortBlockComesOutAfterEos) {
    // ADIF ends with raw blocks the library decodes only after the end step
    // (8 zero bytes at EOS); multi-block ADTS likewise when its last block
    // is 8 bytes or less. Each stream's last buffer must come out at EOS.
    for (const char* file : {"m8_chord_adif.aac", "m22_sweep_adif.aac"}) {
        SCOPED_TRACE(file);
        const Bytes stream = ReadFile(StreamPath(file));
        const std::string base = std::string(file).substr(0, std::string(file).find("_adif"));
        const Output twin = Decode(AdtsCaps(), AdtsFrames(ReadFile(StreamPath(base + ".aac"))));
        GstCaps* caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4,
                                            "stream-format", G_TYPE_STRING, "adif", nullptr);
        const Output out = Decode(caps, Chunks(stream, 500));
        EXPECT_TRUE(out.Pcm == twin.Pcm) << out.Pcm.size() << " bytes against " << twin.Pcm.size();
        EXPECT_GT(out.Pts.size(), out.BuffersBeforeEos);
        ExpectContiguousFromZero(out);
    }
}

TEST_F(FixaacDecTimestamps, SegmentThatSkipsThePrimingKeepsTheContainersTimes) {
    // A first segment that starts one frame after the first buffer (an MP4
    // edit list over the encoder's priming): the library has already
    // dropped that frame, so each PCM frame keeps its own frame's time and
    // nothing is clipped twice.
    const std::vector<Bytes> frames = AdtsFrames(ReadFile(StreamPath("m44_clicks_lo.aac")));
    const Output plain = Decode(AdtsCaps(), frames, 44100);
    GstHarness* h = gst_harness_new("fixaacdec");
    gst_harness_set_src_caps(h, AdtsCaps());
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = SampleTime(1024, 44100);
    segment.time = 0;
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&segment)));
    Output out;
    for (size_t i = 0; i < frames.size(); ++i) {
        GstBuffer* b = ToBuffer(frames[i]);
        GST_BUFFER_PTS(b) = SampleTime(i * 1024, 44100);
        ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
    }
    gst_harness_push_event(h, gst_event_new_eos());
    PullAll(h, &out);
    gst_harness_teardown(h);
    ASSERT_EQ(out.Pts.size(), frames.size() - 1);
    for (size_t i = 0; i < out.Pts.size(); ++i)
        ASSERT_EQ(out.Pts[i], SampleTime((i + 1) * 1024, 44100)) << "buffer " << i;
    EXPECT_TRUE(out.Pcm == plain.Pcm);
}

TEST_F(FixaacDecTimestamps, FlushAndDiscontinuityResetTheDecoder) {
    // Half a frame is left staged and the overlap history is that of frame
    // 29 when the stream jumps to frame 50: after the reset, frame 50 is the
    // uncounted one and frame 51's PCM is the continuous decode's, at 50's time.
    const std::vector<Bytes> frames = AdtsFrames(ReadFile(StreamPath("s44_chord_lo.aac")));
    ASSERT_GT(frames.size(), 70u);
    const Output whole = Decode(AdtsCaps(false), frames, 44100);
    const size_t frameBytes = 4096;
    for (const bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "flush" : "discont");
        GstHarness* h = gst_harness_new("fixaacdec");
        gst_harness_set_src_caps(h, AdtsCaps(false));
        Output out;
        for (size_t i = 0; i < 30; ++i) {
            GstBuffer* b = ToBuffer(frames[i]);
            GST_BUFFER_PTS(b) = SampleTime(i * 1024, 44100);
            ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
        }
        const Bytes& f30 = frames[30];
        ASSERT_EQ(gst_harness_push(h, ToBuffer(Bytes(f30.begin(), f30.begin() + f30.size() / 2))),
                  GST_FLOW_OK);
        PullAll(h, &out);
        out = Output{};
        if (flush) {
            ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_start()));
            ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)));
            GstSegment segment;
            gst_segment_init(&segment, GST_FORMAT_TIME);
            ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_segment(&segment)));
        }
        for (size_t i = 50; i < frames.size(); ++i) {
            GstBuffer* b = ToBuffer(frames[i]);
            GST_BUFFER_PTS(b) = SampleTime(i * 1024, 44100);
            if (!flush && i == 50) GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
            ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
        }
        gst_harness_push_event(h, gst_event_new_eos());
        PullAll(h, &out);
        gst_harness_teardown(h);
        ASSERT_FALSE(out.Pts.empty());
        EXPECT_EQ(out.Pts[0], SampleTime(50 * 1024, 44100));
        EXPECT_TRUE(out.Pcm == Bytes(whole.Pcm.begin() + 50 * frameBytes, whole.Pcm.end()))
            << out.Pcm.size() << " bytes against " << whole.Pcm.size() - 50 * frameBytes;
    }
}

// ---------------------------------------------------------------------------
// Damaged input

using FixaacDecDamage = Streams;

// s48_clicks_hi with the payload of frames 40..59 scrambled (headers kept).
std::vector<Bytes> DamagedFrames(std::vector<Bytes>* clean) {
    *clean = AdtsFrames(ReadFile(StreamPath("s48_clicks_hi.aac")));
    std::vector<Bytes> frames = *clean;
    uint32_t x = 12345;
    for (size_t i = 40; i < 60 && i < frames.size(); ++i) {
        for (size_t k = 7; k < frames[i].size(); ++k) {
            x = x * 1103515245u + 12345u;
            frames[i][k] ^= static_cast<uint8_t>(x >> 24);
        }
    }
    return frames;
}

TEST_F(FixaacDecDamage, StreamPlaysToItsEndWithWarnings) {
    std::vector<Bytes> clean;
    const std::vector<Bytes> frames = DamagedFrames(&clean);
    ASSERT_GT(frames.size(), 80u);
    const Output ref = Decode(AdtsCaps(), clean, 48000);
    const Output out = Decode(AdtsCaps(), frames, 48000);
    EXPECT_EQ(out.LastFlow, GST_FLOW_OK);
    EXPECT_TRUE(out.Errors.empty());
    // A warning where damage starts, not one per bad frame (some of the 20
    // scrambled frames still decode, to noise, and end a stretch).
    EXPECT_GE(out.Warnings.size(), 1u);
    EXPECT_LE(out.Warnings.size(), 10u);
    // The frames lost leave a gap in time, so what follows stays in sync:
    // no overlap, and the stream ends when the clean one does.
    ASSERT_FALSE(out.Pts.empty());
    EXPECT_EQ(out.Pts[0], 0u);
    for (size_t i = 0; i + 1 < out.Pts.size(); ++i)
        ASSERT_LE(out.Pts[i] + out.Durations[i], out.Pts[i + 1] + 1) << "buffer " << i;
    EXPECT_EQ(out.Pts.back() + out.Durations.back(), ref.Pts.back() + ref.Durations.back());
    // The frames after the damage come out as in the clean stream (the
    // first one after it still overlaps with what the damage left).
    const size_t tail = (frames.size() - 62) * 4096;
    ASSERT_GT(out.Pcm.size(), tail);
    EXPECT_TRUE(Bytes(out.Pcm.end() - tail, out.Pcm.end()) == Bytes(ref.Pcm.end() - tail, ref.Pcm.end()));
}

TEST_F(FixaacDecDamage, MaxErrorsZeroEndsTheStreamAtTheFirstError) {
    std::vector<Bytes> clean;
    const std::vector<Bytes> frames = DamagedFrames(&clean);
    const Output out = Decode(AdtsCaps(), frames, 48000, 0);
    EXPECT_EQ(out.LastFlow, GST_FLOW_ERROR);
    EXPECT_EQ(out.Errors.size(), 1u);
    EXPECT_LT(out.Pcm.size(), 60u * 4096);
}

// ---------------------------------------------------------------------------
// Seek and threads in whole pipelines

struct PipelineRun {
    Bytes Pcm;
    std::vector<GstClockTime> Pts;
    std::string Error;
};

// filesrc ! qtdemux ! fixaacdec ! appsink; with seekTo valid, the first
// buffer is pulled, then a flushing accurate seek goes to seekTo, and the
// PCM gathered starts over from there.
PipelineRun RunPipeline(const std::string& mp4, GstClockTime seekTo = GST_CLOCK_TIME_NONE) {
    PipelineRun run;
    GError* error = nullptr;
    const std::string desc = "filesrc location=\"" + mp4 +
                             "\" ! qtdemux ! fixaacdec ! appsink name=out sync=false";
    GstElement* pipeline = gst_parse_launch(desc.c_str(), &error);
    if (pipeline == nullptr) {
        run.Error = error != nullptr ? error->message : "gst_parse_launch failed";
        if (error != nullptr) g_error_free(error);
        return run;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool seeking = GST_CLOCK_TIME_IS_VALID(seekTo);
    GstBus* bus = gst_element_get_bus(pipeline);
    for (;;) {
        // An error stops the stream without EOS: look at the bus between pulls.
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 10);
        if (sample == nullptr) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
            if (m == nullptr) continue;
            gst_message_parse_error(m, &error, nullptr);
            run.Error = error->message;
            g_error_free(error);
            gst_message_unref(m);
            break;
        }
        GstBuffer* b = gst_sample_get_buffer(sample);
        if (seeking) {
            gst_sample_unref(sample);
            seeking = false;
            if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                         static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH |
                                                                   GST_SEEK_FLAG_ACCURATE),
                                         static_cast<gint64>(seekTo))) {
                run.Error = "seek refused";
                break;
            }
            continue;
        }
        run.Pts.push_back(GST_BUFFER_PTS(b));
        GstMapInfo map;
        gst_buffer_map(b, &map, GST_MAP_READ);
        run.Pcm.insert(run.Pcm.end(), map.data, map.data + map.size);
        gst_buffer_unmap(b, &map);
        gst_sample_unref(sample);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return run;
}

std::string LongMp4() { return FIXAAC_GST_LONG_STREAM; }

TEST(FixaacDecSeek, FlushResetsAndOutputResumesAtTheSeekTime) {
    // 60 s of 44.1 kHz stereo without noise substitution, whose PCM after a
    // reset is exactly that of the continuous decode from the second frame on.
    const PipelineRun whole = RunPipeline(LongMp4());
    ASSERT_EQ(whole.Error, "");
    ASSERT_GE(whole.Pcm.size(), 59u * 44100 * 4);
    for (const GstClockTime target : {30 * GST_SECOND, 47 * GST_SECOND + 123 * GST_MSECOND}) {
        SCOPED_TRACE(target);
        const PipelineRun seek = RunPipeline(LongMp4(), target);
        ASSERT_EQ(seek.Error, "");
        ASSERT_FALSE(seek.Pts.empty());
        const GstClockTime frame = FrameTime(44100);
        EXPECT_LE(seek.Pts[0] > target ? seek.Pts[0] - target : target - seek.Pts[0], frame);
        // Its samples are the continuous decode's at the same time; the
        // first frame after the reset may be off (no overlap history).
        const size_t at = gst_util_uint64_scale_round(seek.Pts[0], 44100, GST_SECOND) * 4;
        ASSERT_LT(at + 4096 * 4, whole.Pcm.size());
        const size_t skip = 0;
        ASSERT_GT(seek.Pcm.size(), skip);
        const size_t n = std::min(seek.Pcm.size(), whole.Pcm.size() - at) - skip;
        EXPECT_GT(n, 10u * 44100 * 4);
        EXPECT_TRUE(std::equal(seek.Pcm.begin() + skip, seek.Pcm.begin() + skip + n,
                               whole.Pcm.begin() + at + skip))
            << "PCM after the seek is not the continuous decode's";
        EXPECT_EQ(at + seek.Pcm.size(), whole.Pcm.size());
    }
}

TEST(FixaacDecThreads, ManyPipelinesAtOnceGiveTheSamePcm) {
    const PipelineRun reference = RunPipeline(LongMp4());
    ASSERT_EQ(reference.Error, "");
    constexpr int kPipelines = 8;
    std::vector<PipelineRun> runs(kPipelines);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPipelines; ++i)
        threads.emplace_back([&runs, i] { runs[i] = RunPipeline(LongMp4()); });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kPipelines; ++i) {
        EXPECT_EQ(runs[i].Error, "") << i;
        EXPECT_TRUE(runs[i].Pcm == reference.Pcm) << "pipeline " << i;
    }
}

}  // namespace

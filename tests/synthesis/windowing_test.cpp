// Windowing, overlap-add and PCM output: the four window routines against the
// table of windowed terms, the concrete edge cases (flat parts, zero regions,
// shape history, rounding, saturation, interleaving), the argument checks of
// SynthesizeChannel, and whole frame sequences against the standard's inverse
// MDCT with its windows computed in long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitstream/fixed_point.h"
#include "simd/simd_level.h"
#include "state/decoder_state.h"
#include "synthesis/dct4.h"
#include "synthesis/synthesis.h"
#include "synthesis/windowing.h"
#include "synthesis_test_util.h"

namespace fixaac {
namespace {

using synthesis_test::Fnv1a;
using synthesis_test::GuardBits;
using synthesis_test::KbdRisingHalf;
using synthesis_test::kPiL;
using synthesis_test::Lcg;
using synthesis_test::SineRisingHalf;

using WindowRoutine = void (*)(const int32_t*, int32_t*, int16_t*, int, int, int);
constexpr WindowRoutine kRoutines[4] = {OverlapOnlyLong, OverlapLongStart, OverlapEightShort,
                                        OverlapLongStop};  // by window_sequence
const char* const kSequenceNames[4] = {"ONLY_LONG", "LONG_START", "EIGHT_SHORT", "LONG_STOP"};

const int32_t* LongTable(int shape) { return shape == 1 ? KbdWindowLong : SineWindowLong; }
const int32_t* ShortTable(int shape) { return shape == 1 ? KbdWindowShort : SineWindowShort; }

// R and F of a block u[0..n-1], written pair by pair as defined.
std::vector<int32_t> RisingHalf(const int32_t* win, const int32_t* u, int n) {
    std::vector<int32_t> r(n);
    for (int j = 0; j < n / 2; ++j) {
        const int32_t a = u[n / 2 + j];
        r[j] = -MulHigh(win[2 * j], a);
        r[n - 1 - j] = MulHigh(win[2 * j + 1], a);
    }
    return r;
}
std::vector<int32_t> FallingHalf(const int32_t* win, const int32_t* u, int n) {
    std::vector<int32_t> f(n);
    for (int j = 0; j < n / 2; ++j) {
        const int32_t d = u[n / 2 - 1 - j];
        f[j] = MulHigh(win[2 * j + 1], d);
        f[n - 1 - j] = MulHigh(win[2 * j], d);
    }
    return f;
}

// The frame's windowed output z[0..2047], term by term.
std::vector<int32_t> WindowedFrame(int sequence, const std::vector<int32_t>& x, int shape,
                                   int prev) {
    std::vector<int32_t> z(2048, 0);
    auto place = [&z](int at, const std::vector<int32_t>& v) {
        for (size_t k = 0; k < v.size(); ++k) z[at + k] += v[k];
    };
    switch (sequence) {
        case ONLY_LONG_SEQUENCE:
            place(0, RisingHalf(LongTable(prev), x.data(), 1024));
            place(1024, FallingHalf(LongTable(shape), x.data(), 1024));
            break;
        case LONG_START_SEQUENCE:
            place(0, RisingHalf(LongTable(prev), x.data(), 1024));
            for (int k = 0; k < 448; ++k) z[1024 + k] = x[511 - k] >> 1;
            place(1472, FallingHalf(ShortTable(shape), x.data(), 128));
            break;
        case LONG_STOP_SEQUENCE:
            place(448, RisingHalf(ShortTable(prev), x.data() + 896, 128));
            for (int k = 576; k < 1024; ++k) z[k] = x[1535 - k] >> 1;
            place(1024, FallingHalf(LongTable(shape), x.data(), 1024));
            break;
        default:
            for (int w = 0; w < 8; ++w) {
                const int32_t* u = x.data() + 128 * w;
                place(448 + 128 * w, RisingHalf(ShortTable(w == 0 ? prev : shape), u, 128));
                place(576 + 128 * w, FallingHalf(ShortTable(shape), u, 128));
            }
            break;
    }
    return z;
}

int16_t Pcm(int32_t sum) { return SaturateToInt16((sum + 4) >> 3); }

// Every routine, every pair of shapes, random time values and history:
// PCM = round(overlap + z[0..1023]), new overlap = z[1024..2047], at stride 2
// with the other channel's samples untouched.
TEST(WindowRoutines, MatchTheWindowedTermsForEverySequenceAndShapePair) {
    Lcg rng(2024u);
    for (int sequence = 0; sequence < 4; ++sequence) {
        for (int prev : {0, 1}) {
            for (int shape : {0, 1}) {
                std::vector<int32_t> x(1024), overlap(1024);
                for (int32_t& v : x) v = rng.Range(-(1 << 30), (1 << 30) - 1);
                for (int32_t& v : overlap) v = rng.Range(-(1 << 29), 1 << 29);
                const std::vector<int32_t> z = WindowedFrame(sequence, x, shape, prev);
                std::vector<int16_t> out(2048, 0x5A5A);
                std::vector<int32_t> ov = overlap;
                kRoutines[sequence](x.data(), ov.data(), out.data() + 1, 2, shape, prev);
                for (int n = 0; n < 1024; ++n) {
                    ASSERT_EQ(out[2 * n + 1], Pcm(overlap[n] + z[n]))
                        << kSequenceNames[sequence] << " prev=" << prev << " cur=" << shape << " n=" << n;
                    ASSERT_EQ(out[2 * n], 0x5A5A) << "other channel written at " << n;
                    ASSERT_EQ(ov[n], z[1024 + n])
                        << kSequenceNames[sequence] << " prev=" << prev << " cur=" << shape << " n=" << n;
                }
            }
        }
    }
}

// Concrete values straight from the tables: a constant second half of x
// (only the rising half sees it) gives PCM round(-mh(s_n, v)) from the
// previous shape's table in the first 512 samples; a constant first half
// (only the falling half sees it) gives the new overlap mh(c_n, v) from the
// current shape's table.
TEST(WindowRoutines, RisingHalfUsesThePreviousShapeAndFallingHalfTheCurrent) {
    const int32_t v = 1 << 18;  // mh(w, v) = w >> 14, PCM below 2^14
    for (int prev : {0, 1}) {
        const int shape = 1 - prev;
        std::vector<int32_t> x(1024, 0);
        for (int n = 512; n < 1024; ++n) x[n] = v;
        std::vector<int32_t> ov(1024, 0);
        std::vector<int16_t> out(1024);
        OverlapOnlyLong(x.data(), ov.data(), out.data(), 1, shape, prev);
        for (int n = 0; n < 512; ++n) {
            ASSERT_EQ(out[n], ((-(LongTable(prev)[2 * n] >> 14)) + 4) >> 3) << "prev=" << prev << " n=" << n;
        }
        for (int32_t w : ov) ASSERT_EQ(w, 0);

        std::fill(x.begin(), x.end(), 0);
        for (int n = 0; n < 512; ++n) x[n] = v;
        OverlapOnlyLong(x.data(), ov.data(), out.data(), 1, shape, prev);
        for (int n = 0; n < 1024; ++n) ASSERT_EQ(out[n], 0) << n;
        for (int n = 0; n < 512; ++n) {
            ASSERT_EQ(ov[n], LongTable(shape)[2 * n + 1] >> 14) << "cur=" << shape << " n=" << n;
            ASSERT_EQ(ov[1023 - n], LongTable(shape)[2 * n] >> 14) << "cur=" << shape << " n=" << n;
        }
    }
}

// The flat parts shift by one: x = 2 gives 1, where a product with the table
// value nearest 1 would give 0. LONG_START leaves the last 448 overlap words
// at 0; LONG_STOP and EIGHT_SHORT leave PCM 0..447 to the overlap alone.
TEST(WindowRoutines, FlatAndZeroRegionsOfStartStopAndShortWindows) {
    const std::vector<int32_t> twos(1024, 2);
    std::vector<int32_t> overlapIn(1024);
    for (int n = 0; n < 1024; ++n) overlapIn[n] = 8 * n - 4000;  // PCM n - 500, exactly
    for (int prev : {0, 1}) {
        for (int shape : {0, 1}) {
            std::vector<int32_t> ov(1024, 12345);
            std::vector<int16_t> out(1024);
            OverlapLongStart(twos.data(), ov.data(), out.data(), 1, shape, prev);
            for (int k = 0; k < 448; ++k) ASSERT_EQ(ov[k], 1) << "start flat " << k;
            for (int k = 576; k < 1024; ++k) ASSERT_EQ(ov[k], 0) << "start tail " << k;

            Lcg rng(5u);
            std::vector<int32_t> x(1024);
            for (int32_t& v : x) v = rng.Range(-(1 << 30), 1 << 30);
            for (WindowRoutine routine : {OverlapLongStop, OverlapEightShort}) {
                ov = overlapIn;
                routine(x.data(), ov.data(), out.data(), 1, shape, prev);
                for (int n = 0; n < 448; ++n) ASSERT_EQ(out[n], n - 500) << "n=" << n;
            }
            ov = overlapIn;
            OverlapEightShort(x.data(), ov.data(), out.data(), 1, shape, prev);
            for (int k = 576; k < 1024; ++k) ASSERT_EQ(ov[k], 0) << "short tail " << k;

            std::vector<int32_t> zeroOv(1024, 0);
            OverlapLongStop(twos.data(), zeroOv.data(), out.data(), 1, shape, prev);
            for (int n = 576; n < 1024; ++n) ASSERT_EQ(out[n], 0) << "(1 + 4) >> 3 at " << n;
        }
    }
}

// In an EIGHT_SHORT_SEQUENCE window 0 rises with the previous shape; window 1
// (and every later one) with the current shape. A constant second half in one
// window shows its rising half alone.
TEST(WindowRoutines, EightShortFirstWindowRisesWithThePreviousShape) {
    const int32_t v = 1 << 18;  // mh(w, v) = w >> 14
    for (int prev : {0, 1}) {
        const int shape = 1 - prev;
        for (int w : {0, 1, 7}) {
            std::vector<int32_t> x(1024, 0);
            for (int k = 64; k < 128; ++k) x[128 * w + k] = v;
            std::vector<int32_t> ov(1024, 0);
            std::vector<int16_t> out(1024);
            OverlapEightShort(x.data(), ov.data(), out.data(), 1, shape, prev);
            const int32_t* table = ShortTable(w == 0 ? prev : shape);
            for (int k = 0; k < 64; ++k) {
                const int n = 448 + 128 * w + k;
                const int32_t want = -(table[2 * k] >> 14);
                if (n < 1024) {
                    ASSERT_EQ(out[n], (want + 4) >> 3) << "w=" << w << " k=" << k;
                } else {
                    ASSERT_EQ(ov[n - 1024], want) << "w=" << w << " k=" << k;
                }
            }
        }
    }
}

// A channel's decoder state, zero-filled as after reset.
struct Decoder {
    std::unique_ptr<CoreState> Core = std::make_unique<CoreState>();
    AacDecHandle Handle{};
    explicit Decoder(int channels) {
        Handle.Core = Core.get();
        Handle.Channels = channels;
        Core->SimdLevel = fixaac::BestSimdLevel();   // as AAC_DEC_Init sets it
    }
    void SetSpectrum(int ch, const std::vector<int32_t>& coefs) {
        std::copy(coefs.begin(), coefs.end(), Core->SpecCoef[ch]);
        Core->Headroom[ch] = GuardBits(Core->SpecCoef[ch], 1024);
    }
};

// A zero spectrum transforms to zero, so the PCM is the rounded overlap:
// 4 -> 1, 3 -> 0, -4 -> 0, -5 -> -1, 2^18 - 4 -> 32767 (from 32768),
// -2^18 - 16 -> -32768 (from -32770).
TEST(SynthesizeChannel, RoundsHalfUpAndSaturates) {
    struct Case { int32_t Sum; int16_t Want; };
    const Case cases[] = {{4, 1},           {3, 0},           {-4, 0},         {-5, -1},
                          {(1 << 18) - 4, 32767}, {-(1 << 18) - 16, -32768}, {0, 0},
                          {12, 2},          {-12, -1},        {INT32_MAX - 4, 32767},
                          {INT32_MIN, -32768}};
    Decoder d(1);
    const int count = static_cast<int>(sizeof cases / sizeof cases[0]);
    for (int i = 0; i < count; ++i) d.Core->OverlapBuf[0][i] = cases[i].Sum;
    d.Core->Headroom[0] = 31;
    std::vector<int16_t> pcm(1024, 0x5A5A);
    ASSERT_EQ(SynthesizeChannel(&d.Handle, 0, 0, pcm.data()), 0);
    for (int i = 0; i < count; ++i) EXPECT_EQ(pcm[i], cases[i].Want) << "sum " << cases[i].Sum;
}

// The standard's inverse MDCT of one frame for element channel spectrum X (5
// fraction bits), windowed: 2048 values in PCM units.
std::vector<long double> ReferenceFrame(int sequence, const std::vector<int32_t>& coefs, int shape,
                                        int prev) {
    static const std::vector<long double> kWindows[2][2] = {
        {SineRisingHalf(128), SineRisingHalf(1024)}, {KbdRisingHalf(128, 6), KbdRisingHalf(1024, 4)}};
    auto rise = [&](int sh, int longWin, int n) { return kWindows[sh == 1][longWin][n]; };
    std::vector<long double> out(2048, 0);
    if (sequence == EIGHT_SHORT_SEQUENCE) {
        std::vector<long double> c(1024);
        for (int i = 0; i < 1024; ++i) c[i] = std::cos(kPiL * i / 512);
        for (int w = 0; w < 8; ++w) {
            for (int n = 0; n < 256; ++n) {
                long double acc = 0;
                for (int k = 0; k < 128; ++k) {
                    acc += coefs[128 * w + k] * c[((2 * n + 129) * (2 * k + 1)) % 1024];
                }
                const long double win = n < 128 ? rise(w == 0 ? prev : shape, 0, n) : rise(shape, 0, 255 - n);
                out[448 + 128 * w + n] += acc * (2.0L / 256) / 32 * win;
            }
        }
        return out;
    }
    std::vector<long double> c(8192);
    for (int i = 0; i < 8192; ++i) c[i] = std::cos(kPiL * i / 4096);
    for (int n = 0; n < 2048; ++n) {
        long double win;
        if (n < 1024) {
            if (sequence == LONG_STOP_SEQUENCE) {
                win = n < 448 ? 0 : n < 576 ? rise(prev, 0, n - 448) : 1;
            } else {
                win = rise(prev, 1, n);
            }
        } else if (sequence == LONG_START_SEQUENCE) {
            win = n < 1472 ? 1 : n < 1600 ? rise(shape, 0, 127 - (n - 1472)) : 0;
        } else {
            win = rise(shape, 1, 2047 - n);
        }
        if (win == 0) continue;
        long double acc = 0;
        for (int k = 0; k < 1024; ++k) acc += coefs[k] * c[((2 * n + 1025) * (2 * k + 1)) % 8192];
        out[n] = acc * (2.0L / 2048) / 32 * win;
    }
    return out;
}

struct FrameSpec { int Sequence; int Shape; };
const FrameSpec kFrames[] = {
    {ONLY_LONG_SEQUENCE, 1},   {LONG_START_SEQUENCE, 0}, {EIGHT_SHORT_SEQUENCE, 1},
    {EIGHT_SHORT_SEQUENCE, 0}, {LONG_STOP_SEQUENCE, 1},  {ONLY_LONG_SEQUENCE, 1},
    {ONLY_LONG_SEQUENCE, 0},   {LONG_START_SEQUENCE, 1}, {EIGHT_SHORT_SEQUENCE, 1},
    {LONG_STOP_SEQUENCE, 0},   {ONLY_LONG_SEQUENCE, 0},
};

// A stereo sequence through every window_sequence and every shape change,
// starting from reset (sine history): each PCM sample within one step of the
// standard's windowed, overlap-added inverse MDCT, and the whole output pinned
// by a checksum.
TEST(SynthesizeChannel, FrameSequenceMatchesTheInverseMdct) {
    Decoder d(2);
    Lcg rng(77u);
    std::vector<long double> refOverlap[2] = {std::vector<long double>(1024, 0),
                                              std::vector<long double>(1024, 0)};
    int refPrev[2] = {0, 0};
    std::vector<int16_t> all;
    int worst = 0;
    for (const FrameSpec& f : kFrames) {
        std::vector<int16_t> pcm(2048, 0x5A5A);
        for (int ch = 0; ch < 2; ++ch) {
            // Channel 1 plays the other shape, so the histories differ.
            const int shape = ch == 0 ? f.Shape : 1 - f.Shape;
            std::vector<int32_t> coefs(1024);
            for (int32_t& v : coefs) v = rng.Range(-(1 << 21), 1 << 21);
            d.SetSpectrum(ch, coefs);
            d.Core->Ics[ch].window_sequence = static_cast<uint8_t>(f.Sequence);
            d.Core->Ics[ch].window_shape = static_cast<uint8_t>(shape);
            ASSERT_EQ(SynthesizeChannel(&d.Handle, ch, ch, pcm.data()), 0);
            EXPECT_EQ(d.Core->LastWindowShape[ch], shape);

            const std::vector<long double> ref = ReferenceFrame(f.Sequence, coefs, shape, refPrev[ch]);
            for (int n = 0; n < 1024; ++n) {
                long double want = std::round(refOverlap[ch][n] + ref[n]);
                want = std::clamp(want, -32768.0L, 32767.0L);
                const int diff = std::abs(pcm[2 * n + ch] - static_cast<int>(want));
                worst = std::max(worst, diff);
                ASSERT_LE(diff, 1) << "frame seq " << f.Sequence << " ch " << ch << " n " << n;
                refOverlap[ch][n] = ref[1024 + n];
            }
            refPrev[ch] = shape;
        }
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    RecordProperty("worst_pcm_difference", worst);
    EXPECT_EQ(Fnv1a(all), 2197902934u);
}

// Mono output is consecutive and stops at sample 1023; stereo output of
// channel 0 goes to even, of channel 1 to odd positions; two single channel
// elements (element channel 0 both times) land at output channels 0 and 1.
TEST(SynthesizeChannel, WritesInterleavedAtNTimesChannelsPlusOc) {
    std::vector<int32_t> coefs(1024, 0);
    coefs[3] = 1 << 24;
    coefs[100] = -(1 << 23);
    {
        Decoder d(1);
        d.SetSpectrum(0, coefs);
        std::vector<int16_t> pcm(1025, 0x5A5A);
        ASSERT_EQ(SynthesizeChannel(&d.Handle, 0, 0, pcm.data()), 0);
        EXPECT_EQ(pcm[1024], 0x5A5A);
        int nonzero = 0;
        for (int n = 0; n < 1024; ++n) nonzero += pcm[n] != 0 && pcm[n] != 0x5A5A;
        EXPECT_GT(nonzero, 500);
        for (int n = 0; n < 1024; ++n) ASSERT_NE(pcm[n], 0x5A5A) << n;
    }
    // Output channel 0 and 1 from the same element channel row: identical
    // samples at even and odd positions, and separate histories.
    Decoder d(2);
    std::vector<int16_t> pcm(2048, 0x5A5A);
    d.SetSpectrum(0, coefs);
    ASSERT_EQ(SynthesizeChannel(&d.Handle, 0, 0, pcm.data()), 0);
    for (int n = 0; n < 1024; ++n) ASSERT_EQ(pcm[2 * n + 1], 0x5A5A) << n;
    d.SetSpectrum(0, coefs);
    ASSERT_EQ(SynthesizeChannel(&d.Handle, 0, 1, pcm.data()), 0);
    for (int n = 0; n < 1024; ++n) ASSERT_EQ(pcm[2 * n], pcm[2 * n + 1]) << n;
    EXPECT_TRUE(std::equal(d.Core->OverlapBuf[0], d.Core->OverlapBuf[0] + 1024, d.Core->OverlapBuf[1]));
}

// Channel 1 of a pair with a common window takes window_sequence and
// window_shape from channel 0's IcsInfo, but keeps its own history.
TEST(SynthesizeChannel, CommonWindowSharesIcsInfoButNotHistory) {
    Lcg rng(3u);
    std::vector<int32_t> coefs(1024);
    for (int32_t& v : coefs) v = rng.Range(-(1 << 20), 1 << 20);

    Decoder shared(2);
    shared.Core->CommonWindow = 1;
    shared.Core->Ics[0].window_sequence = EIGHT_SHORT_SEQUENCE;
    shared.Core->Ics[0].window_shape = 1;
    shared.Core->Ics[1].window_sequence = ONLY_LONG_SEQUENCE;  // must be ignored
    shared.Core->Ics[1].window_shape = 0;
    shared.Core->LastWindowShape[0] = 0;
    shared.Core->LastWindowShape[1] = 1;
    for (int n = 0; n < 1024; ++n) shared.Core->OverlapBuf[1][n] = 8 * (n % 7);
    shared.SetSpectrum(1, coefs);
    std::vector<int16_t> pcm(2048, 0);
    ASSERT_EQ(SynthesizeChannel(&shared.Handle, 1, 1, pcm.data()), 0);

    Decoder own(2);
    own.Core->Ics[1].window_sequence = EIGHT_SHORT_SEQUENCE;
    own.Core->Ics[1].window_shape = 1;
    own.Core->LastWindowShape[1] = 1;
    for (int n = 0; n < 1024; ++n) own.Core->OverlapBuf[1][n] = 8 * (n % 7);
    own.SetSpectrum(1, coefs);
    std::vector<int16_t> want(2048, 0);
    ASSERT_EQ(SynthesizeChannel(&own.Handle, 1, 1, want.data()), 0);

    EXPECT_EQ(pcm, want);
    EXPECT_EQ(shared.Core->LastWindowShape[1], 1);
    EXPECT_EQ(shared.Core->LastWindowShape[0], 0);
    for (int n = 0; n < 1024; ++n) ASSERT_EQ(shared.Core->OverlapBuf[0][n], 0) << n;
    for (int n = 0; n < 448; ++n) ASSERT_EQ(pcm[2 * n + 1], n % 7) << "overlap alone at " << n;
}

// The first frame after reset overlaps zeros and rises with the sine window,
// whatever its own shape; afterwards LastWindowShape holds the frame's shape.
TEST(SynthesizeChannel, FirstFrameAfterResetRisesWithTheSineWindow) {
    Lcg rng(11u);
    std::vector<int32_t> coefs(1024);
    for (int32_t& v : coefs) v = rng.Range(-(1 << 22), 1 << 22);
    std::vector<int32_t> x = coefs;
    Dct4(1, x.data(), GuardBits(x.data(), 1024));

    Decoder d(1);
    d.Core->Ics[0].window_shape = 1;
    d.SetSpectrum(0, coefs);
    std::vector<int16_t> pcm(1024);
    ASSERT_EQ(SynthesizeChannel(&d.Handle, 0, 0, pcm.data()), 0);
    EXPECT_EQ(d.Core->LastWindowShape[0], 1);

    const std::vector<int32_t> z = WindowedFrame(ONLY_LONG_SEQUENCE, x, 1, 0);
    const std::vector<int32_t> zKbd = WindowedFrame(ONLY_LONG_SEQUENCE, x, 1, 1);
    int differsFromKbd = 0;
    for (int n = 0; n < 1024; ++n) {
        ASSERT_EQ(pcm[n], Pcm(z[n])) << n;
        differsFromKbd += pcm[n] != Pcm(zKbd[n]);
        ASSERT_EQ(d.Core->OverlapBuf[0][n], z[1024 + n]) << n;
    }
    EXPECT_GT(differsFromKbd, 100);
}

// Without handle or CoreState, and for arguments that would reach outside the
// state rows or the frame's output, -1 and nothing read or written.
TEST(SynthesizeChannel, RefusesMissingStateAndOutOfRangeArguments) {
    std::vector<int16_t> pcm(2048, 0x5A5A);
    EXPECT_EQ(SynthesizeChannel(nullptr, 0, 0, pcm.data()), -1);
    AacDecHandle bare{};
    bare.Channels = 2;
    EXPECT_EQ(SynthesizeChannel(&bare, 0, 0, pcm.data()), -1);

    struct Case { int Channels, Ch, Oc, Sequence; bool NullPcm; const char* Why; };
    const Case cases[] = {
        {2, 2, 0, 0, false, "ch 2"},       {2, -1, 0, 0, false, "ch -1"},
        {2, 0, 2, 0, false, "oc 2"},       {2, 0, -1, 0, false, "oc -1"},
        {1, 1, 1, 0, false, "oc 1 of a mono stream"},
        {0, 0, 0, 0, false, "Channels 0"}, {3, 0, 0, 0, false, "Channels 3"},
        {2, 0, 0, 0, true, "null pcm"},    {2, 0, 0, 4, false, "window_sequence 4"},
        {INT32_MIN, 0, 0, 0, false, "Channels INT32_MIN"},
        {2, INT32_MAX, 0, 0, false, "ch INT32_MAX"}, {2, 0, INT32_MIN, 0, false, "oc INT32_MIN"},
    };
    for (const Case& c : cases) {
        Decoder d(c.Channels);
        d.Core->SpecCoef[0][0] = 1 << 20;
        d.Core->OverlapBuf[0][0] = 77;
        d.Core->Ics[0].window_sequence = static_cast<uint8_t>(c.Sequence);
        d.Core->Ics[0].window_shape = 1;
        EXPECT_EQ(SynthesizeChannel(&d.Handle, c.Ch, c.Oc, c.NullPcm ? nullptr : pcm.data()), -1) << c.Why;
        EXPECT_EQ(d.Core->SpecCoef[0][0], 1 << 20) << c.Why;
        EXPECT_EQ(d.Core->OverlapBuf[0][0], 77) << c.Why;
        EXPECT_EQ(d.Core->LastWindowShape[0], 0) << c.Why;
    }
    for (int16_t v : pcm) ASSERT_EQ(v, 0x5A5A);
}

// Full-scale coefficients, a Headroom that understates them and extreme
// history: no undefined behaviour (UBSan watches), PCM saturates, and every
// window_shape value other than 1 is the sine window.
TEST(SynthesizeChannel, ExtremeInputsRunWithoutUndefinedBehaviour) {
    for (int sequence = 0; sequence < 4; ++sequence) {
        for (int32_t v : {INT32_MIN, INT32_MAX}) {
            for (int headroom : {-1, 0, 31}) {
                Decoder d(2);
                for (int n = 0; n < 1024; ++n) {
                    d.Core->SpecCoef[1][n] = (n % 3 == 0) ? v : INT32_MIN;
                    d.Core->OverlapBuf[1][n] = (n & 1) ? INT32_MAX : INT32_MIN;
                }
                d.Core->Headroom[1] = headroom;
                d.Core->Ics[1].window_sequence = static_cast<uint8_t>(sequence);
                d.Core->Ics[1].window_shape = 1;
                d.Core->LastWindowShape[1] = 1;
                std::vector<int16_t> pcm(2048);
                ASSERT_EQ(SynthesizeChannel(&d.Handle, 1, 1, pcm.data()), 0);
                ASSERT_EQ(SynthesizeChannel(&d.Handle, 1, 1, pcm.data()), 0);
            }
        }
    }
    // Shape 7 behaves as shape 0 (sine) on both halves.
    Lcg rng(8u);
    std::vector<int32_t> x(1024);
    for (int32_t& v : x) v = rng.Range(-(1 << 30), 1 << 30);
    std::vector<int32_t> ovA(1024, 0), ovB(1024, 0);
    std::vector<int16_t> a(1024), b(1024);
    OverlapOnlyLong(x.data(), ovA.data(), a.data(), 1, 7, 7);
    OverlapOnlyLong(x.data(), ovB.data(), b.data(), 1, 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ovA, ovB);
}

}  // namespace
}  // namespace fixaac

// The AVX2 and AVX-512 synthesis routines against their scalar references,
// in the manner of a checkasm harness: the same random inputs through both,
// identical output demanded, word for word. Inputs come in three kinds:
// within the stages' contracts, near their bounds, and anywhere in the int32
// range (where both wrap the same way). Every level the processor runs is
// tested; a test is skipped only where it runs neither.
#include "synthesis/synthesis_avx2.h"
#include "synthesis/synthesis_avx512.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "synthesis/dct4.h"
#include "synthesis/fft.h"
#include "synthesis/synthesis.h"
#include "synthesis/windowing.h"
#include "support/simd_levels.h"
#include "support/twin_util.h"
#include "synthesis_test_util.h"

using namespace fixaac;

namespace {

// Words of kind 0..2 (below, near or anywhere around 2^bits) for the twins.
std::vector<int32_t> Words(twin::Rng* rng, size_t n, int kind, int bits) {
    return twin::Words(rng, n, twin::kBelowNearAny[kind], twin::BitsBound(bits));
}

size_t FirstDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size();
}

using WindowFn = void (*)(const int32_t*, int32_t*, int16_t*, int, int, int);
using TransformFn = void (*)(int, int32_t*, int);

// The twins of one vector level.
struct Twins {
    SimdLevel Level;
    void (*Fft)(int, int32_t*);
    TransformFn Dct4, PreTwiddle, PostTwiddle;
    WindowFn OnlyLong, LongStart, EightShort, LongStop;
};
const Twins kTwins[] = {
    {SIMD_AVX2, FftAvx2, Dct4Avx2, Dct4PreTwiddleAvx2, Dct4PostTwiddleAvx2, OverlapOnlyLongAvx2,
     OverlapLongStartAvx2, OverlapEightShortAvx2, OverlapLongStopAvx2},
    // The AVX-512 level windows inside its transforms (the fused tests below).
    {SIMD_AVX512, FftAvx512, Dct4Avx512, Dct4PreTwiddleAvx512, Dct4PostTwiddleAvx512, nullptr, nullptr, nullptr,
     nullptr},
};

// The twins of every level this processor runs.
std::vector<Twins> RunnableTwins() {
    std::vector<Twins> out;
    for (const Twins& t : kTwins)
        if (SimdLevelRuns(t.Level)) out.push_back(t);
    return out;
}

// ---- tables -------------------------------------------------------------------------

TEST(SimdTables, FftTwiddlesAreTheScalarPairsInLaneOrder) {
    struct Case { const int32_t* Scalar; const int32_t* Simd; std::vector<int> Spans; int Size; };
    const Case cases[] = {{FftTwiddlesEven, FftTwiddlesEvenAvx2, {4, 16}, 240},
                          {FftTwiddlesOdd, FftTwiddlesOddAvx2, {8, 32, 128}, 2016}};
    for (const Case& c : cases) {
        std::vector<int32_t> want;
        int base = 0;
        for (int g : c.Spans) {
            for (int j0 = 0; j0 < g; j0 += 4) {
                for (int leg = 0; leg < 3; ++leg) {
                    for (int j = j0; j < j0 + 4; ++j) {
                        const int32_t co = c.Scalar[base + 6 * j + 2 * leg];
                        const int32_t si = c.Scalar[base + 6 * j + 2 * leg + 1];
                        want.push_back(co + 2 * si);
                        want.push_back(co);
                    }
                    for (int j = j0; j < j0 + 4; ++j) {
                        want.push_back(c.Scalar[base + 6 * j + 2 * leg + 1]);
                        want.push_back(c.Scalar[base + 6 * j + 2 * leg + 1]);
                    }
                }
            }
            base += 6 * g;
        }
        ASSERT_EQ(static_cast<int>(want.size()), c.Size);
        EXPECT_EQ(want, std::vector<int32_t>(c.Simd, c.Simd + c.Size));
    }
}

TEST(SimdTables, DctTwiddlesAreTheScalarPairsInLaneOrder) {
    std::vector<int32_t> pre, post;
    for (int sizeIndex = 0; sizeIndex < 2; ++sizeIndex) {
        const int n = sizeIndex ? 1024 : 128;
        const int32_t* w = PreTwiddleTable + (sizeIndex ? 128 : 0);
        const int step = sizeIndex ? 1 : 8;
        for (int i0 = 0; i0 < n / 4; i0 += 4) {
            for (int half = 0; half < 2; ++half) {
                for (int i = i0; i < i0 + 4; ++i) {
                    const int32_t* g = w + 4 * i + 2 * half;
                    pre.push_back(g[0] - 2 * g[1]);
                    pre.push_back(g[0]);
                }
                for (int i = i0; i < i0 + 4; ++i) {
                    pre.push_back(w[4 * i + 2 * half + 1]);
                    pre.push_back(w[4 * i + 2 * half + 1]);
                }
                for (int i = i0; i < i0 + 4; ++i) {
                    const int32_t* p = PostTwiddleTable + 2 * step * (i + half);
                    post.push_back(p[0] - 2 * p[1]);
                    post.push_back(p[0]);
                }
                for (int i = i0; i < i0 + 4; ++i) {
                    const int32_t* p = PostTwiddleTable + 2 * step * (i + half);
                    post.push_back(p[1]);
                    post.push_back(p[1]);
                }
            }
        }
    }
    EXPECT_EQ(pre, std::vector<int32_t>(PreTwiddleAvx2, PreTwiddleAvx2 + 2304));
    EXPECT_EQ(post, std::vector<int32_t>(PostTwiddleAvx2, PostTwiddleAvx2 + 2304));
}

// The AVX-512 tables hold the AVX2 tables' 8-word chunks, two steps per
// 16-word vector: chunk c of an AVX-512 group is chunk order[c] of the AVX2
// group of the same place.
TEST(SimdTables, Avx512TablesAreTheAvx2ChunksTwoStepsPerVector) {
    const std::vector<int> fft = {0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11}, dct = {0, 4, 1, 5, 2, 6, 3, 7};
    struct Case { const int32_t* Avx2; const int32_t* Avx512; int Size; int Start; const std::vector<int>* Order; };
    // The span-4 pass of the 64-point FFT (48 words) is read by broadcast and kept.
    const Case cases[] = {{FftTwiddlesEvenAvx2, FftTwiddlesEvenAvx512, 240, 48, &fft},
                          {FftTwiddlesOddAvx2, FftTwiddlesOddAvx512, 2016, 0, &fft},
                          {PreTwiddleAvx2, PreTwiddleAvx512, 256, 0, &dct},
                          {PostTwiddleAvx2, PostTwiddleAvx512, 256, 0, &dct}};
    for (const Case& c : cases) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.Avx512) % 64, 0u);
        std::vector<int32_t> want(c.Avx2, c.Avx2 + c.Start);
        const int group = 8 * static_cast<int>(c.Order->size());
        for (int g0 = c.Start; g0 < c.Size; g0 += group)
            for (int chunk : *c.Order) want.insert(want.end(), c.Avx2 + g0 + 8 * chunk, c.Avx2 + g0 + 8 * chunk + 8);
        EXPECT_EQ(want, std::vector<int32_t>(c.Avx512, c.Avx512 + c.Size)) << c.Size;
    }
}

TEST(SimdTables, SplitPreTwiddleRowsAreTheScalarPairsOfEachValue) {
    // Of h complex values, value n < h/2 is the front of group n, n >= h/2
    // the back of group h - 1 - n, in the size's part of PreTwiddleTable.
    struct Case { const int32_t* Rows; int Values; int Start; };
    const Case cases[] = {{PreTwiddleShortAvx512, 64, 0}, {PreTwiddleLongAvx512, 512, 128}};
    for (const Case& c : cases) {
        const int h = c.Values;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.Rows) % 64, 0u);
        for (int n = 0; n < h; ++n) {
            const int32_t* w = PreTwiddleTable + c.Start + (n < h / 2 ? 4 * n : 4 * (h - 1 - n) + 2);
            const int32_t* row = c.Rows + 48 * (n / 16) + n % 16;
            EXPECT_EQ(row[0], w[0] - 2 * w[1]) << h << " " << n;
            EXPECT_EQ(row[16], w[0]) << h << " " << n;
            EXPECT_EQ(row[32], w[1]) << h << " " << n;
        }
    }
}

// The split short transform's table: lane 4j + x of the span-4 vectors holds
// entry j, of the span-16 vectors entry j + 4 rev2(x), and of the
// post-twiddle's vector v the pair of output value m = j + 4 rev2(x) + 16v
// (pair 8m below 32, 8 (64 - m) from there; rev2 = 0, 2, 1, 3).
TEST(SimdTables, ShortSplitTableHoldsEachLanesPairs) {
    static constexpr int kRev2[4] = {0, 2, 1, 3};
    for (int lane = 0; lane < 16; ++lane) {
        const int j = lane / 4, x = kRev2[lane % 4];
        for (int leg = 0; leg < 3; ++leg) {
            const int32_t* span4 = FftTwiddlesEven + 6 * j + 2 * leg;
            const int32_t* span16 = FftTwiddlesEven + 24 + 6 * (j + 4 * x) + 2 * leg;
            const int32_t* got4 = ShortSplitAvx512 + 48 * leg + lane;
            const int32_t* got16 = ShortSplitAvx512 + 144 + 48 * leg + lane;
            EXPECT_EQ(got4[0], span4[0] + 2 * span4[1]);
            EXPECT_EQ(got4[16], span4[0]);
            EXPECT_EQ(got4[32], span4[1]);
            EXPECT_EQ(got16[0], span16[0] + 2 * span16[1]);
            EXPECT_EQ(got16[16], span16[0]);
            EXPECT_EQ(got16[32], span16[1]);
        }
        for (int v = 0; v < 4; ++v) {
            const int m = j + 4 * x + 16 * v;
            const int32_t* pair = PostTwiddleTable + 16 * (m < 32 ? m : 64 - m);
            const int32_t* got = ShortSplitAvx512 + 288 + 48 * v + lane;
            EXPECT_EQ(got[0], pair[0] - 2 * pair[1]) << m;
            EXPECT_EQ(got[16], pair[0]) << m;
            EXPECT_EQ(got[32], pair[1]) << m;
        }
    }
}

// The long transform's post-twiddle: the front vector k holds the pair of
// value 16k + x in lane x, the back vector (values 496 - 16k + x) pair
// 16k + 16 - x.
TEST(SimdTables, LongPostTwiddleTableHoldsEachLanesPairs) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(LongPostTwiddleAvx512) % 64, 0u);
    for (int k = 0; k < 16; ++k) {
        for (int x = 0; x < 16; ++x) {
            for (int back = 0; back < 2; ++back) {
                const int32_t* pair = PostTwiddleTable + 2 * (back ? 16 * k + 16 - x : 16 * k + x);
                const int32_t* got = LongPostTwiddleAvx512 + 768 * back + 48 * k + x;
                EXPECT_EQ(got[0], pair[0] - 2 * pair[1]) << k << " " << x << " " << back;
                EXPECT_EQ(got[16], pair[0]) << k << " " << x << " " << back;
                EXPECT_EQ(got[32], pair[1]) << k << " " << x << " " << back;
            }
        }
    }
}

// The long transform's FFT passes on separate parts: per 16 lanes and leg
// the vectors c + 2s, c, s, each followed by one whose lanes 2y, 2y + 1 hold
// lane 2y + 1's entry; lane x of block b holds entry 16b + x (spans 32 and
// 128) or x % 8 (span 8, one block for every pair of blocks).
TEST(SimdTables, LongPassesTableHoldsEachLanesFactorsAndTheOddLanesInLowWords) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(LongPassesAvx512) % 64, 0u);
    struct Pass { int Offset; int Span; int TableStart; };
    const Pass passes[] = {{0, 16, 0}, {288, 32, 48}, {864, 128, 240}};
    for (const Pass& p : passes) {
        const auto factor = [&](int lane, int leg, int k) {
            const int j = p.Span == 16 ? lane % 8 : lane;
            const int32_t* e = FftTwiddlesOdd + p.TableStart + 6 * j + 2 * leg;
            return k == 0 ? e[0] + 2 * e[1] : e[k - 1];
        };
        for (int lane = 0; lane < p.Span; ++lane) {
            const int b = lane / 16, x = lane % 16;
            for (int leg = 0; leg < 3; ++leg) {
                for (int k = 0; k < 3; ++k) {
                    const int32_t* got = LongPassesAvx512 + p.Offset + 288 * b + 96 * leg + 32 * k + x;
                    EXPECT_EQ(got[0], factor(lane, leg, k)) << p.Span << " " << lane << " " << leg << " " << k;
                    EXPECT_EQ(got[16], factor(16 * b + (x | 1), leg, k)) << p.Span << " " << lane << " " << leg;
                }
            }
        }
    }
}

TEST(SimdTables, WindowsSplitIntoTheirTwoWords) {
    struct Case { const int32_t* Scalar; const int32_t* Split; int Size; };
    const Case cases[] = {{SineWindowLong, SineWindowLongSplitAvx2, 1024},
                          {KbdWindowLong, KbdWindowLongSplitAvx2, 1024},
                          {SineWindowShort, SineWindowShortSplitAvx2, 128},
                          {KbdWindowShort, KbdWindowShortSplitAvx2, 128}};
    for (const Case& c : cases) {
        const int h = c.Size / 2;
        for (int j = 0; j < h; ++j) {
            ASSERT_EQ(c.Split[j], c.Scalar[2 * j]) << c.Size << " s " << j;
            ASSERT_EQ(c.Split[h + j], c.Scalar[2 * j + 1]) << c.Size << " c " << j;
        }
    }
}

// The short transform's tables and the short windows are followed by their
// copy one word on, 64-byte aligned, where the products read the odd words.
TEST(SimdTables, ShortTablesCarryTheirCopyOneWordOn) {
    struct Case { const int32_t* Table; int Size; };
    const Case cases[] = {{PreTwiddleShortAvx512, kPreTwiddleShortOneOn},
                          {ShortSplitAvx512, kShortSplitOneOn},
                          {SineWindowShortSplitAvx2, kShortWindowOneOn},
                          {KbdWindowShortSplitAvx2, kShortWindowOneOn}};
    for (const Case& c : cases) {
        const int32_t* copy = c.Table + c.Size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 64, 0u) << c.Size;
        for (int i = 0; i + 1 < c.Size; ++i) ASSERT_EQ(copy[i], c.Table[i + 1]) << c.Size << " " << i;
        EXPECT_EQ(copy[c.Size - 1], 0) << c.Size;
    }
}

// ---- transforms ---------------------------------------------------------------------

TEST(SimdDifferential, FftMatchesScalar) {
    REQUIRE_AVX2();
    twin::Rng rng(11);
    for (const Twins& t : RunnableTwins()) {
        for (int sizeIndex = 0; sizeIndex < 2; ++sizeIndex) {
            const size_t words = sizeIndex ? 1024 : 128;
            for (int kind = 0; kind < 3; ++kind) {
                for (int trial = 0; trial < 200; ++trial) {
                    const std::vector<int32_t> in = Words(&rng, words, kind, 26);
                    std::vector<int32_t> want = in, got = in;
                    Fft(sizeIndex, want.data());
                    t.Fft(sizeIndex, got.data());
                    const size_t at = FirstDifference(want, got);
                    ASSERT_EQ(at, words) << testsimd::SimdLevelName(t.Level) << " size " << sizeIndex
                                         << " kind " << kind << " trial " << trial << " word " << at;
                }
            }
        }
    }
}

TEST(SimdDifferential, Dct4MatchesScalarOnBothPaths) {
    REQUIRE_AVX2();
    twin::Rng rng(12);
    // Guard-bit counts of the plain path (4 and up) and of every rescaling
    // shift, including out-of-contract counts below -1.
    const int guards[] = {31, 8, 4, 3, 2, 1, 0, -1, -7};
    for (const Twins& t : RunnableTwins()) {
        for (int sizeIndex = 0; sizeIndex < 2; ++sizeIndex) {
            const size_t n = sizeIndex ? 1024 : 128;
            for (int guard : guards) {
                // Magnitudes the guard bits allow (31 - guard - 1 bits), then
                // anything.
                const int bits = guard >= 30 ? 10 : (guard < 0 ? 31 : 31 - guard - 1);
                for (int kind = 0; kind < 3; ++kind) {
                    for (int trial = 0; trial < 60; ++trial) {
                        const std::vector<int32_t> in = Words(&rng, n, kind, bits);
                        std::vector<int32_t> want = in, got = in;
                        Dct4(sizeIndex, want.data(), guard);
                        t.Dct4(sizeIndex, got.data(), guard);
                        const size_t at = FirstDifference(want, got);
                        ASSERT_EQ(at, n) << testsimd::SimdLevelName(t.Level) << " size " << sizeIndex
                                         << " guard " << guard << " kind " << kind << " trial " << trial
                                         << " word " << at;
                    }
                }
            }
        }
    }
}

// The eight short transforms of an EIGHT_SHORT_SEQUENCE in one call, on
// blocks of different magnitudes (one guard-bit count for all eight, as the
// channel has one), against eight scalar transforms.
TEST(SimdDifferential, EightShortDct4MatchesScalar) {
    if (!SimdLevelRuns(SIMD_AVX512)) GTEST_SKIP() << "this processor has no AVX-512";
    twin::Rng rng(16);
    for (int guard : {31, 6, 4, 3, 0, -1, -7}) {
        const int bits = guard >= 30 ? 10 : (guard < 0 ? 31 : 31 - guard - 1);
        for (int kind = 0; kind < 3; ++kind) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<int32_t> in = Words(&rng, 1024, kind, bits);
                for (int w = 1; w < 8; w += 2)
                    for (int k = 0; k < 128; ++k) in[static_cast<size_t>(128 * w + k)] >>= w;
                std::vector<int32_t> want = in, got = in;
                for (int w = 0; w < 8; ++w) Dct4(0, want.data() + 128 * w, guard);
                Dct4EightShortAvx512(got.data(), guard);
                const size_t at = FirstDifference(want, got);
                ASSERT_EQ(at, want.size()) << "guard " << guard << " kind " << kind << " trial " << trial
                                           << " word " << at;
            }
        }
    }
}

// The twiddle halves alone, on any values: the post-twiddle saturates its
// rescaled output often here, which whole transforms of random blocks never
// do (their outputs stay far below the bounds).
TEST(SimdDifferential, Dct4TwiddlesMatchScalarForEveryShift) {
    REQUIRE_AVX2();
    twin::Rng rng(15);
    using Half = void (*)(int, int32_t*, int);
    const Half scalar[2] = {Dct4PreTwiddle, Dct4PostTwiddle};
    for (const Twins& t : RunnableTwins()) {
        for (int half = 0; half < 2; ++half) {
            const Half simd = half == 0 ? t.PreTwiddle : t.PostTwiddle;
            for (int sizeIndex = 0; sizeIndex < 2; ++sizeIndex) {
                const size_t n = sizeIndex ? 1024 : 128;
                for (int es = 0; es <= 5; ++es) {
                    long saturated = 0;
                    for (int kind = 0; kind < 3; ++kind) {
                        for (int trial = 0; trial < 20; ++trial) {
                            const std::vector<int32_t> in = Words(&rng, n, kind, 30);
                            std::vector<int32_t> want = in, got = in;
                            scalar[half](sizeIndex, want.data(), es);
                            simd(sizeIndex, got.data(), es);
                            const size_t at = FirstDifference(want, got);
                            ASSERT_EQ(at, n) << testsimd::SimdLevelName(t.Level) << " half " << half << " size "
                                             << sizeIndex << " es " << es << " kind " << kind << " word " << at;
                            for (int32_t v : want) saturated += (v == 0x3FFFFFFF || v == -0x40000000);
                        }
                    }
                    if (half == 1 && es > 0) {
                        EXPECT_GT(saturated, 0) << "size " << sizeIndex << " es " << es;
                    }
                }
            }
        }
    }
}

TEST(SimdDifferential, Dct4EdgeBlocks) {
    REQUIRE_AVX2();
    struct Case { int32_t A, B; int Guard; };
    // All zero, an impulse, constant, alternating extremes.
    const Case cases[] = {{0, 0, 31}, {1 << 20, 0, 6}, {1 << 20, 1 << 20, 6},
                          {INT32_MAX, -INT32_MAX, 0}, {INT32_MIN, INT32_MIN, -1}, {-1, 1, 4}};
    for (const Twins& t : RunnableTwins()) {
        for (int sizeIndex = 0; sizeIndex < 2; ++sizeIndex) {
            const size_t n = sizeIndex ? 1024 : 128;
            for (const Case& c : cases) {
                std::vector<int32_t> in(n, c.B);
                for (size_t i = 0; i < n; i += 2) in[i] = c.A;
                std::vector<int32_t> want = in, got = in;
                Dct4(sizeIndex, want.data(), c.Guard);
                t.Dct4(sizeIndex, got.data(), c.Guard);
                EXPECT_EQ(want, got) << testsimd::SimdLevelName(t.Level) << " size " << sizeIndex
                                     << " values " << c.A << ", " << c.B;
            }
        }
    }
}

// ---- windows --------------------------------------------------------------------------

TEST(SimdDifferential, WindowsMatchScalar) {
    REQUIRE_AVX2();
    struct Routine { const char* Name; WindowFn Scalar; WindowFn Simd; };
    twin::Rng rng(13);
    constexpr int kMargin = 32;
    for (const Twins& t : RunnableTwins()) {
        for (const Routine& r : {Routine{"only long", OverlapOnlyLong, t.OnlyLong},
                                 Routine{"long start", OverlapLongStart, t.LongStart},
                                 Routine{"eight short", OverlapEightShort, t.EightShort},
                                 Routine{"long stop", OverlapLongStop, t.LongStop}}) {
            if (r.Simd == nullptr) continue;
            SCOPED_TRACE(testsimd::SimdLevelName(t.Level));
            for (int stride = 1; stride <= 3; ++stride) {
                for (int oc = 0; oc < stride && oc < 2; ++oc) {
                    for (int shapes = 0; shapes < 4; ++shapes) {
                        for (int kind = 0; kind < 3; ++kind) {
                            for (int trial = 0; trial < 12; ++trial) {
                                // Time values and history of decodable size (the
                                // sums then reach past 16 bits and clip) or anything.
                                const std::vector<int32_t> x = Words(&rng, 1024, kind, 21);
                                const std::vector<int32_t> ov = Words(&rng, 1024, kind, 20);
                                std::vector<int32_t> ovWant = ov, ovGot = ov;
                                // The frame's samples with a margin on both sides,
                                // all prefilled: the other channel's words and the
                                // margins must come back unchanged.
                                const size_t frame = 1024 * static_cast<size_t>(stride);
                                std::vector<int16_t> pcmWant(frame + 2 * kMargin);
                                for (auto& s : pcmWant) s = static_cast<int16_t>(rng());
                                std::vector<int16_t> pcmGot = pcmWant;
                                const int shape = shapes & 1, prev = shapes >> 1;
                                r.Scalar(x.data(), ovWant.data(), pcmWant.data() + kMargin + oc, stride,
                                         shape, prev);
                                r.Simd(x.data(), ovGot.data(), pcmGot.data() + kMargin + oc, stride,
                                       shape, prev);
                                ASSERT_EQ(ovWant, ovGot) << r.Name << " stride " << stride << " kind " << kind;
                                ASSERT_EQ(pcmWant, pcmGot) << r.Name << " stride " << stride << " oc "
                                                           << oc << " kind " << kind;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A transform with a window routine (want, the portable pair; got, the
// fused twin) on the coefficients x, random overlap words of the domain kind
// and a random frame buffer of the stride with margins, writing output
// channel oc, window shapes shapes & 1 and previous shape shapes >> 1:
// identical overlap words and buffer demanded.
template <typename Want, typename Got>
testing::AssertionResult SynthesisAgrees(twin::Rng* rng, const std::vector<int32_t>& x, int kind, int stride,
                                         int oc, int shapes, const Want& want, const Got& got) {
    constexpr int kMargin = 32;
    const std::vector<int32_t> ov = Words(rng, 1024, kind, 20);
    std::vector<int32_t> xWant = x, xGot = x, ovWant = ov, ovGot = ov;
    std::vector<int16_t> pcmWant(1024 * static_cast<size_t>(stride) + 2 * kMargin);
    for (auto& v : pcmWant) v = static_cast<int16_t>((*rng)());
    std::vector<int16_t> pcmGot = pcmWant;
    const int shape = shapes & 1, prev = shapes >> 1;
    want(xWant.data(), ovWant.data(), pcmWant.data() + kMargin + oc, shape, prev);
    got(xGot.data(), ovGot.data(), pcmGot.data() + kMargin + oc, shape, prev);
    if (ovWant != ovGot) return testing::AssertionFailure() << "overlap word " << FirstDifference(ovWant, ovGot);
    if (pcmWant != pcmGot) return testing::AssertionFailure() << "PCM differs";
    return testing::AssertionSuccess();
}

// Every case of the fused transform tests: guard-bit counts of the plain
// path and of every rescaling shift (with coefficients of the size each
// allows), strides 1..3, both output channels of a stereo frame, all shape
// pairs, three input domains. check(guard, bits, stride, oc, shapes, kind)
// runs one; the first failure ends the loop, with its case.
template <typename Check>
testing::AssertionResult EveryFusedCase(const Check& check) {
    for (int guard : {31, 5, 4, 3, 2, 1, 0, -1, -7}) {
        const int bits = guard >= 30 ? 10 : (guard < 0 ? 31 : 31 - guard - 1);
        for (int stride = 1; stride <= 3; ++stride) {
            for (int oc = 0; oc < stride && oc < 2; ++oc) {
                for (int shapes = 0; shapes < 4; ++shapes) {
                    for (int kind = 0; kind < 3; ++kind) {
                        testing::AssertionResult r = check(guard, bits, stride, oc, shapes, kind);
                        if (!r) {
                            return r << " guard " << guard << " stride " << stride << " oc " << oc << " shapes "
                                     << shapes << " kind " << kind;
                        }
                    }
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

// The long transforms fused with the window routine of each long sequence
// (the portable Dct4LongWindow on every machine, the AVX-512 twin where it
// runs) against the portable transform followed by the portable routine:
// PCM and history word for word in every case of EveryFusedCase (stride 3
// takes the AVX-512 twin's unfused path).
TEST(SimdDifferential, LongDct4WithWindowMatchesScalar) {
    using FusedFn = void (*)(int32_t*, int, int, int32_t*, int16_t*, int, int, int);
    struct Fused { const char* Name; FusedFn Fn; };
    std::vector<Fused> fused = {{"portable", Dct4LongWindow}};
    if (SimdLevelRuns(SIMD_AVX512)) fused.push_back({"avx512", Dct4LongWindowAvx512});
    struct Routine { const char* Name; int Sequence; WindowFn Scalar; };
    const Routine routines[] = {{"only long", ONLY_LONG_SEQUENCE, OverlapOnlyLong},
                                {"long start", LONG_START_SEQUENCE, OverlapLongStart},
                                {"long stop", LONG_STOP_SEQUENCE, OverlapLongStop}};
    twin::Rng rng(17);
    for (const Fused& f : fused) {
        for (const Routine& r : routines) {
            EXPECT_TRUE(EveryFusedCase([&](int guard, int bits, int stride, int oc, int shapes, int kind) {
                const std::vector<int32_t> x = Words(&rng, 1024, kind, bits);
                const auto want = [&](int32_t* v, int32_t* ov, int16_t* out, int shape, int prev) {
                    Dct4(1, v, guard);
                    r.Scalar(v, ov, out, stride, shape, prev);
                };
                const auto got = [&](int32_t* v, int32_t* ov, int16_t* out, int shape, int prev) {
                    f.Fn(v, guard, r.Sequence, ov, out, stride, shape, prev);
                };
                return SynthesisAgrees(&rng, x, kind, stride, oc, shapes, want, got);
            })) << f.Name << " " << r.Name;
        }
    }
}

// The eight short transforms with the eight-short window routine in one
// call against Dct4 on each block and the portable routine in every case of
// EveryFusedCase (stride 3 takes the portable routines), blocks of
// different magnitudes; the overlap's tail given as words and as stale
// (random words that stand for zeros), and a tail the routine reports
// stale taken as zeros.
TEST(SimdDifferential, EightShortDct4WithWindowMatchesScalar) {
    if (!SimdLevelRuns(SIMD_AVX512)) GTEST_SKIP() << "this processor has no AVX-512";
    twin::Rng rng(18);
    int staleOut = 0;
    EXPECT_TRUE(EveryFusedCase([&](int guard, int bits, int stride, int oc, int shapes, int kind) {
        std::vector<int32_t> x = Words(&rng, 1024, kind, bits);
        for (int w = 1; w < 8; w += 2)
            for (int k = 0; k < 128; ++k) x[static_cast<size_t>(128 * w + k)] >>= w;
        for (bool staleIn : {false, true}) {
            const auto want = [&](int32_t* v, int32_t* ov, int16_t* out, int shape, int prev) {
                if (staleIn) ClearOverlapTail(ov);
                for (int w = 0; w < 8; ++w) Dct4(0, v + 128 * w, guard);
                OverlapEightShort(v, ov, out, stride, shape, prev);
            };
            const auto got = [&](int32_t* v, int32_t* ov, int16_t* out, int shape, int prev) {
                const bool stale = Dct4EightShortWindowAvx512(v, guard, ov, staleIn, out, stride, shape, prev);
                if (stale) ClearOverlapTail(ov);
                staleOut += stale ? 1 : 0;
            };
            testing::AssertionResult r = SynthesisAgrees(&rng, x, kind, stride, oc, shapes, want, got);
            if (!r) return r << (staleIn ? " stale tail" : "");
        }
        return testing::AssertionSuccess();
    }));
    EXPECT_GT(staleOut, 0);
}

// SynthesizeChannel at every vector level the processor runs against the
// portable level, for every window sequence and both output channels of a
// stereo frame, alone and after an eight-short frame (whose overlap tail
// the AVX-512 level leaves stale): identical PCM and history, the end of the
// frame's buffer is the last word written, and the other element channel's
// coefficients are left alone (the channel's own row is the transform's
// work space, whose contents afterwards differ between the levels).
TEST(SimdDifferential, SynthesizeChannelLevelsAgreeAndStayInsideTheFrame) {
    REQUIRE_AVX2();
    twin::Rng rng(14);
    for (int sequence = 0; sequence < 4; ++sequence) {
        for (int oc = 0; oc < 2; ++oc) {
            for (bool afterShort : {false, true}) {
                SCOPED_TRACE(testing::Message() << "sequence " << sequence << " oc " << oc << " after short "
                                                << afterShort);
                auto start = std::make_unique<CoreState>();
                start->Ics[0].window_sequence = static_cast<uint8_t>(sequence);
                start->Ics[0].window_shape = static_cast<uint8_t>(oc);
                const std::vector<int32_t> x = Words(&rng, 1024, 0, 21);
                const std::vector<int32_t> ov = Words(&rng, 1024, 0, 20);
                const std::vector<int32_t> other = Words(&rng, 1024, 2, 31);
                const std::vector<int32_t> shortX = Words(&rng, 1024, 0, 21);
                std::memcpy(start->SpecCoef[0], x.data(), sizeof start->SpecCoef[0]);
                std::memcpy(start->SpecCoef[1], other.data(), sizeof start->SpecCoef[1]);
                std::memcpy(start->OverlapBuf[oc], ov.data(), sizeof start->OverlapBuf[oc]);
                start->Headroom[0] = synthesis_test::GuardBits(x.data(), 1024);
                start->LastWindowShape[oc] = 1 - oc;
                std::vector<int16_t> pcm[3];
                std::unique_ptr<CoreState> core[3];
                const std::vector<SimdLevel> levels = testsimd::RunnableSimdLevels();
                for (int level : levels) {
                    core[level] = std::make_unique<CoreState>(*start);
                    core[level]->SimdLevel = level;
                    AacDecHandle handle{};
                    handle.Core = core[level].get();
                    handle.Channels = 2;
                    pcm[level].assign(2048 + 16, 0x1234);
                    if (afterShort) {
                        // The frame before: eight short windows, shape 1 - oc.
                        CoreState* c = core[level].get();
                        c->Ics[0].window_sequence = EIGHT_SHORT_SEQUENCE;
                        c->Ics[0].window_shape = static_cast<uint8_t>(1 - oc);
                        std::memcpy(c->SpecCoef[0], shortX.data(), sizeof c->SpecCoef[0]);
                        c->Headroom[0] = synthesis_test::GuardBits(shortX.data(), 1024);
                        ASSERT_EQ(SynthesizeChannel(&handle, 0, oc, pcm[level].data()), 0);
                        c->Ics[0] = start->Ics[0];
                        std::memcpy(c->SpecCoef[0], x.data(), sizeof c->SpecCoef[0]);
                        c->Headroom[0] = start->Headroom[0];
                    }
                    ASSERT_EQ(SynthesizeChannel(&handle, 0, oc, pcm[level].data()), 0);
                    for (size_t i = 2048; i < pcm[level].size(); ++i) EXPECT_EQ(pcm[level][i], 0x1234) << i;
                    EXPECT_EQ(std::memcmp(core[level]->SpecCoef[1], other.data(), sizeof core[level]->SpecCoef[1]), 0);
                }
                for (int level : levels) {
                    if (level == SIMD_PORTABLE) continue;
                    SCOPED_TRACE(testsimd::SimdLevelName(level));
                    EXPECT_EQ(pcm[SIMD_PORTABLE], pcm[level]);
                    // A tail left stale stands for zeros.
                    if (core[level]->OverlapTailStale[oc] != 0) ClearOverlapTail(core[level]->OverlapBuf[oc]);
                    EXPECT_EQ(std::memcmp(core[0]->OverlapBuf, core[level]->OverlapBuf, sizeof core[0]->OverlapBuf),
                              0);
                    EXPECT_EQ(core[level]->LastWindowShape[oc], oc);
                }
            }
        }
    }
}

}  // namespace

// Every entry of the twiddle, bit-reversal and window tables recomputed from
// its formula in long double and rounded as floor(x + 1/2).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "synthesis/dct4.h"
#include "synthesis/fft.h"
#include "synthesis/windowing.h"
#include "synthesis_test_util.h"

namespace fixaac {
namespace {

using synthesis_test::KbdRisingHalf;
using synthesis_test::SineRisingHalf;

constexpr long double kPiL = 3.141592653589793238462643383279502884L;
// Scale of the twiddle tables. A twiddle word can be cos + sin, which reaches sqrt(2), so 2^30
// keeps it within int32_t (about 1.52e9) where 2^31 would overflow.
constexpr long double kQ30 = 1073741824.0L;
// Scale of the window tables, whose values stay below 1.
constexpr long double kQ31 = 2147483648.0L;

// floor(x + 1/2), refusing values so close to a tie that long double could
// round them either way (the generator keeps every value 6e-4 away).
int64_t RoundHalfUp(long double x, const char* what, int index) {
    // The floor keeps frac in [0, 1) for negative x too: -2.25 gives frac 0.75 and returns
    // floor(-1.75) = -2. A near-tie fails the test but still returns a value.
    const long double frac = x - std::floor(x);
    EXPECT_GT(std::fabs(frac - 0.5L), 1e-6L) << "near-tie in " << what << " at " << index;
    return static_cast<int64_t>(std::floor(x + 0.5L));
}

TEST(SynthesisTables, PreTwiddleEntriesEqualTheirFormula) {
    int pos = 0;
    for (int len : {128, 1024}) {
        for (int i = 0; i < len / 4; ++i) {
            // Entries come from both ends of the range towards the middle: for len 128, n runs 0,
            // 63, 1, 62, ... and meets each of 0..63 once.
            for (int n : {i, len / 2 - 1 - i}) {
                const long double a = (n + 0.25L) * kPiL / len;
                const long double c = std::cos(a), s = std::sin(a);
                ASSERT_EQ(PreTwiddleTable[pos], RoundHalfUp(-kQ30 * (c + s), "pre w0", pos))
                    << "N=" << len << " n=" << n;
                ++pos;
                ASSERT_EQ(PreTwiddleTable[pos], RoundHalfUp(-kQ30 * s, "pre w1", pos))
                    << "N=" << len << " n=" << n;
                ++pos;
            }
        }
    }
    // Four words per i: 4 * 32 for length 128, then 4 * 256 for length 1024.
    EXPECT_EQ(pos, 1152);
}

TEST(SynthesisTables, PostTwiddleEntriesEqualTheirFormula) {
    // The bound is inclusive, so the table has 257 pairs and ends at the angle pi/4.
    for (int k = 0; k <= 256; ++k) {
        const long double b = k * kPiL / 1024;
        ASSERT_EQ(PostTwiddleTable[2 * k],
                  RoundHalfUp(kQ30 * (std::cos(b) + std::sin(b)), "post c", k));
        ASSERT_EQ(PostTwiddleTable[2 * k + 1], RoundHalfUp(kQ30 * std::sin(b), "post s", k));
    }
}

TEST(SynthesisTables, FftTwiddleEntriesEqualTheirFormula) {
    // Each span g contributes g groups of three (cos + sin, -sin) pairs, 6 * g words, so Size is 6
    // * (4 + 16 + 64) = 504 for the even table.
    struct Case { const int32_t* Table; int Spans[3]; int Size; };
    const Case cases[] = {
        {FftTwiddlesEven, {4, 16, 64}, 504},
        {FftTwiddlesOdd, {8, 32, 128}, 1008},
    };
    for (const Case& c : cases) {
        int pos = 0;
        for (int g : c.Spans) {
            for (int j = 0; j < g; ++j) {
                const long double t = 2 * kPiL * j / (4 * g);
                // The table stores the double angle first. With g = 4 and j = 1, t is pi/8 and the
                // order is pi/4, pi/8, 3pi/8.
                for (long double phi : {2 * t, t, 3 * t}) {
                    ASSERT_EQ(c.Table[pos],
                              RoundHalfUp(kQ30 * (std::cos(phi) + std::sin(phi)), "fft c", pos))
                        << "g=" << g << " j=" << j;
                    ++pos;
                    ASSERT_EQ(c.Table[pos], RoundHalfUp(-kQ30 * std::sin(phi), "fft s", pos))
                        << "g=" << g << " j=" << j;
                    ++pos;
                }
            }
        }
        EXPECT_EQ(pos, c.Size);
    }
}

TEST(SynthesisTables, BitReversePairsListEveryReversal) {
    std::vector<int> want;
    for (int bits : {4, 7}) {
        auto rev = [bits](int a) {
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((a >> b) & 1) << (bits - 1 - b);
            return r;
        };
        for (int a = 1; a < (1 << bits); ++a) {
            // Keeps each swap once, as (1, 8) and not also (8, 1); applying both would undo the
            // exchange.
            if (a < rev(a)) {
                want.push_back(a);
                want.push_back(rev(a));
            }
        }
        // Zero ends each sublist, which works because index 0 is its own reversal and is left out
        // of the fixed points.
        want.push_back(0);
        for (int a = 1; a < (1 << bits); ++a) {
            if (rev(a) == a) want.push_back(a);
        }
        want.push_back(0);
    }
    // 4 bits give 6 pairs, 3 nonzero fixed points and 2 zeros, 17 bytes; 7 bits give 56 pairs, 15
    // fixed points and 2 zeros, 129 bytes.
    ASSERT_EQ(want.size(), 146u);
    for (int i = 0; i < 146; ++i) EXPECT_EQ(BitReversePairs[i], want[i]) << "byte " << i;
    // The 64-point list as written out in full.
    const uint8_t first[17] = {1, 8, 2, 4, 3, 12, 5, 10, 7, 14, 11, 13, 0, 6, 9, 15, 0};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(BitReversePairs[i], first[i]) << "byte " << i;
}

TEST(SynthesisTables, WindowEntriesEqualTheirFormula) {
    struct Case { const char* Name; const int32_t* Table; std::vector<long double> W; };
    const Case cases[] = {
        {"SineWindowLong", SineWindowLong, SineRisingHalf(1024)},
        {"SineWindowShort", SineWindowShort, SineRisingHalf(128)},
        {"KbdWindowLong", KbdWindowLong, KbdRisingHalf(1024, 4)},
        {"KbdWindowShort", KbdWindowShort, KbdRisingHalf(128, 6)},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.W.size());
        for (int j = 0; j < n / 2; ++j) {
            const int64_t s = RoundHalfUp(c.W[j] * kQ31, c.Name, 2 * j);
            // Each pair joins w(j) with its mirror w(n - 1 - j), so n / 2 pairs cover the whole
            // rising half.
            const int64_t co = RoundHalfUp(c.W[n - 1 - j] * kQ31, c.Name, 2 * j + 1);
            // A window value close enough to 1 would round to 2^31, which int32_t cannot hold; the
            // 64-bit result lets this check see it.
            ASSERT_LT(co, int64_t{1} << 31) << c.Name << " entry reaches 2^31 at " << j;
            ASSERT_EQ(c.Table[2 * j], s) << c.Name << " s_" << j;
            ASSERT_EQ(c.Table[2 * j + 1], co) << c.Name << " c_" << j;
        }
    }
}

// Both window families satisfy the Princen-Bradley condition
// w(n)^2 + w(N - 1 - n)^2 = 1, which the overlap-add relies on.
TEST(SynthesisTables, WindowPairsArePowerComplementary) {
    for (const int32_t* t : {SineWindowLong, KbdWindowLong}) {
        for (int j = 0; j < 512; ++j) {
            const long double s = t[2 * j] / kQ31, c = t[2 * j + 1] / kQ31;
            // Rounding moves each entry by at most 2^-32, so the sum of squares can drift by about
            // 6.6e-10, just inside the tolerance.
            EXPECT_NEAR(static_cast<double>(s * s + c * c), 1.0, 1e-9) << j;
        }
    }
    for (const int32_t* t : {SineWindowShort, KbdWindowShort}) {
        for (int j = 0; j < 64; ++j) {
            const long double s = t[2 * j] / kQ31, c = t[2 * j + 1] / kQ31;
            EXPECT_NEAR(static_cast<double>(s * s + c * c), 1.0, 1e-9) << j;
        }
    }
}

}  // namespace
}  // namespace fixaac

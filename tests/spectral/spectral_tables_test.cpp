// Every entry of the spectral stages' constant tables, recomputed from its
// formula: in exact integer arithmetic where the powers allow it, otherwise
// in long double with a check that no entry lies near a rounding tie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "state/band_tables.h"
#include "spectral/inverse_quant.h"
#include "spectral/joint_stereo.h"
#include "spectral/tns.h"

namespace {

using namespace fixaac;

// The exact checks need 128-bit integers, which 32-bit targets lack; there
// the long double checks remain (the tables are the same data everywhere).
#if defined(__SIZEOF_INT128__)
#define FIXAAC_EXACT_CHECKS 1
__extension__ typedef unsigned __int128 u128;

u128 Pow(u128 base, int exponent) {
    u128 r = 1;
    for (int i = 0; i < exponent; ++i) r *= base;
    return r;
}
#else
#define FIXAAC_EXACT_CHECKS 0
#endif

// Nearest integer of v, failing when v is within 1e-6 of a tie.
int64_t RoundChecked(long double v, const char* what, int index) {
    const long double frac = v - std::floor(v);
    EXPECT_GT(std::fabs(frac - 0.5L), 1e-6L) << "near-tie in " << what << " at " << index;
    return std::llround(v);
}

TEST(SpectralTables, QuarterStepGainIsNearestFourthRootExactly) {
    // N = rnd(2^30 * 2^(k/4)) exactly when (2N - 1)^4 < 16 * 2^(120 + k) < (2N + 1)^4.
    for (int k = 0; k < 4; ++k) {
#if FIXAAC_EXACT_CHECKS
        const u128 n = static_cast<u128>(QuarterStepGain[k]);
        const u128 target = u128{1} << (124 + k);
        EXPECT_LT(Pow(2 * n - 1, 4), target) << "k=" << k;
        EXPECT_GT(Pow(2 * n + 1, 4), target) << "k=" << k;
#endif
        EXPECT_EQ(QuarterStepGain[k], RoundChecked(std::pow(2.0L, k / 4.0L) * 1073741824.0L, "QuarterStepGain", k));
    }
}

TEST(SpectralTables, FourThirdsSmallEqualsItsFormula) {
    for (int k = 0; k < 4; ++k) {
        for (int x = 0; x < 16; ++x) {
            const long double scale = x < 4 ? 268435456.0L : 33554432.0L;   // 2^28, 2^25
            const long double v = std::pow(static_cast<long double>(x), 4.0L / 3.0L) *
                                  std::pow(2.0L, k / 4.0L) * scale;
            EXPECT_EQ(FourThirdsSmall[k][x], RoundChecked(v, "FourThirdsSmall", k * 16 + x))
                << "k=" << k << " x=" << x;
        }
    }
#if FIXAAC_EXACT_CHECKS
    // Row 0 exactly: N = rnd(x^(4/3) * 2^m) when (2N - 1)^3 < 8 x^4 2^(3m) < (2N + 1)^3.
    for (int x = 1; x < 16; ++x) {
        const int m = x < 4 ? 28 : 25;
        const u128 n = static_cast<u128>(FourThirdsSmall[0][x]);
        const u128 target = Pow(x, 4) << (3 + 3 * m);
        EXPECT_LT(Pow(2 * n - 1, 3), target) << "x=" << x;
        EXPECT_GT(Pow(2 * n + 1, 3), target) << "x=" << x;
    }
#endif
}

TEST(SpectralTables, FourThirdsMidIsNearestCubeRootExactly) {
#if !FIXAAC_EXACT_CHECKS
    GTEST_SKIP() << "no 128-bit integers on this target";
#else
    for (int x = 16; x < 64; ++x) {
        const u128 n = static_cast<u128>(FourThirdsMid[x - 16]);
        const u128 target = Pow(x, 4) << (3 + 69);   // 8 * x^4 * 2^(3 * 23)
        EXPECT_LT(Pow(2 * n - 1, 3), target) << "x=" << x;
        EXPECT_GT(Pow(2 * n + 1, 3), target) << "x=" << x;
    }
#endif
}

TEST(SpectralTables, FourThirdsOctaveTablesFollowTheirFormula) {
    for (int n = 0; n < 8; ++n) {
        const int t3 = 4 * (14 - n);              // 3t
        const int ceilT = (t3 + 2) / 3;
        EXPECT_EQ(FourThirdsOctaveShift[n], ceilT - 5) << "n=" << n;
        const int thirds = 3 * ceilT - t3;        // 0, 1 or 2: t - ceil(t) = -thirds/3
        if (thirds == 0) {
            EXPECT_EQ(FourThirdsOctaveGain[n], INT32_MAX) << "2^31 clamped, n=" << n;
        } else {
#if FIXAAC_EXACT_CHECKS
            // floor(2^(31 - thirds/3)): the largest N with N^3 <= 2^(93 - thirds).
            const u128 g = static_cast<u128>(FourThirdsOctaveGain[n]);
            const u128 target = u128{1} << (93 - thirds);
            EXPECT_LE(Pow(g, 3), target) << "n=" << n;
            EXPECT_GT(Pow(g + 1, 3), target) << "n=" << n;
#else
            const long double g = std::floor(std::pow(2.0L, 31.0L - thirds / 3.0L));
            EXPECT_EQ(FourThirdsOctaveGain[n], static_cast<int64_t>(g)) << "n=" << n;
#endif
        }
    }
}

TEST(SpectralTables, IntensityScaleIsSignedQuarterStepGain) {
    for (int k = 0; k < 4; ++k) {
        const int64_t magnitude = RoundChecked(std::pow(2.0L, k / 4.0L) * 1073741824.0L, "IntensityScale", k);
        EXPECT_EQ(IntensityScale[0][k], -magnitude) << "INTENSITY_HCB2, k=" << k;
        EXPECT_EQ(IntensityScale[1][k], magnitude) << "INTENSITY_HCB, k=" << k;
    }
}

TEST(SpectralTables, TnsReflectionEqualsItsFormula) {
    const long double halfPi = std::acos(-1.0L) / 2.0L;
    for (int bits = 3; bits <= 4; ++bits) {
        const int32_t* table = bits == 3 ? TnsReflection3 : TnsReflection4;
        const long double half = static_cast<long double>(1 << (bits - 1));
        for (int idx = 0; idx < 16; ++idx) {
            const int c = idx < 8 ? idx : idx - 16;
            const long double q = (c >= 0 ? half - 0.5L : half + 0.5L) / halfPi;
            const long double v = std::sin(c / q) * 2147483648.0L;
            EXPECT_EQ(table[idx], -RoundChecked(v, "TnsReflection", bits * 16 + idx))
                << "bits=" << bits << " idx=" << idx;
        }
    }
}


}  // namespace

namespace fixaac {
namespace {

// The rows that the spectral decoding converts eight-short values with hold
// InverseQuantizeBand's result and its magnitude for every scale factor of
// 0..255 and every |q| <= 15.
TEST(SpectralTables, QuantizedValueRowsHoldTheBandRoutinesValues) {
    int differing = 0;
    for (int sf = 0; sf <= 255; ++sf) {
        int32_t q[31];
        for (int i = 0; i < 31; ++i) q[i] = i - 15;
        const uint32_t magnitudeOr = InverseQuantizeBand(q, 31, static_cast<int16_t>(sf));
        uint64_t entryOr = 0;
        for (int i = 0; i < 31; ++i) {
            const uint64_t e = QuantizedValueRows[sf][i + 1];
            const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(e));
            const int32_t magnitude = static_cast<int32_t>(e >> 32);
            differing += value != q[i] || magnitude != (q[i] < 0 ? -q[i] : q[i]);
            entryOr |= e;
        }
        differing += QuantizedValueRows[sf][0] != 0;
        differing += static_cast<uint32_t>(entryOr >> 32) != magnitudeOr;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace fixaac

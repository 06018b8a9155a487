// The DCT-IV stage: the exact results of simple blocks on both paths, the
// choice of path and shift from the guard-bit count, accuracy against the
// formula, a bit-exact pin, and extreme input free of undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "synthesis/dct4.h"
#include "synthesis/fft.h"
#include "synthesis/synthesis_avx2.h"
#include "synthesis_test_util.h"

namespace fixaac {
namespace {

using synthesis_test::Fnv1a;
using synthesis_test::GuardBits;
using synthesis_test::Lcg;

constexpr int kLen[2] = {128, 1024};

std::vector<int32_t> RunDct4(int sizeIndex, std::vector<int32_t> x, int guardBits) {
    Dct4(sizeIndex, x.data(), guardBits);
    return x;
}

// -(1/(2N)) sum_n x[n] cos(pi/N (n + 1/2)(k + 1/2)), in long double.
std::vector<long double> Dct4Formula(const std::vector<int32_t>& x) {
    const int n = static_cast<int>(x.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> cosTable(8 * n);
    for (int i = 0; i < 8 * n; ++i) cosTable[i] = std::cos(pi * i / (4 * n));
    std::vector<long double> y(n);
    for (int k = 0; k < n; ++k) {
        long double acc = 0;
        for (int m = 0; m < n; ++m) acc += x[m] * cosTable[((2 * m + 1) * (2 * k + 1)) % (8 * n)];
        y[k] = -acc / (2 * n);
    }
    return y;
}

TEST(Dct4, SimpleBlocksGiveExactOutputs) {
    struct Case {
        const char* Why;
        int SizeIndex;
        bool Constant;       // every value 2^20, else x[0] = 2^20 and the rest 0
        int GuardBits;       // -100: the block's own count
        int Index[4];
        int32_t Want[4];
    };
    const Case cases[] = {
        {"long impulse, plain", 1, false, -100, {0, 1, 2, 1023}, {-513, -513, -513, 0}},
        {"long impulse, rescaled by 4", 1, false, 0, {0, 1, 2, 1023}, {-528, -544, -544, 0}},
        {"short impulse, plain", 0, false, -100, {0, 1, 2, 127}, {-4096, -4097, -4095, -25}},
        {"long constant, plain", 1, true, -100, {0, 1, 2, 2}, {-333775, 111256, -66756, -66756}},
    };
    for (const Case& c : cases) {
        const int n = kLen[c.SizeIndex];
        std::vector<int32_t> x(n, 0);
        for (int i = 0; i < (c.Constant ? n : 1); ++i) x[i] = 1 << 20;
        const int guard = c.GuardBits == -100 ? GuardBits(x.data(), n) : c.GuardBits;
        const std::vector<int32_t> y = RunDct4(c.SizeIndex, x, guard);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(y[c.Index[i]], c.Want[i]) << c.Why << " y[" << c.Index[i] << "]";
        }
    }
}

// Dct4 does the FFT's bit reversal inside its pre-twiddle (into a scratch
// block); it must equal its three steps run in place one after the other,
// for every input shift, on contract-sized and on arbitrary words.
TEST(Dct4, EqualsPreTwiddleFftPostTwiddleInPlace) {
    Lcg rng(77);
    for (int sizeIndex = 0; sizeIndex < 2; ++sizeIndex) {
        for (int guard : {31, 4, 3, 1, 0, -1}) {
            const int es = guard >= 4 ? 0 : 4 - guard;
            for (int trial = 0; trial < 8; ++trial) {
                const int32_t bound = trial < 4 ? (int32_t{1} << 26) : INT32_MAX;
                std::vector<int32_t> x(kLen[sizeIndex]);
                for (auto& v : x) v = rng.Range(-bound, bound);
                std::vector<int32_t> steps = x;
                Dct4PreTwiddle(sizeIndex, steps.data(), es);
                Fft(sizeIndex, steps.data());
                Dct4PostTwiddle(sizeIndex, steps.data(), es);
                EXPECT_EQ(RunDct4(sizeIndex, x, guard), steps) << "size " << sizeIndex << " guard " << guard;
            }
        }
    }
}

TEST(Dct4, ZeroBlockStaysZeroOnBothPaths) {
    for (int si = 0; si < 2; ++si) {
        for (int guard : {31, 4, 3, 0, -1}) {
            const std::vector<int32_t> y = RunDct4(si, std::vector<int32_t>(kLen[si], 0), guard);
            EXPECT_EQ(y, std::vector<int32_t>(kLen[si], 0)) << "N=" << kLen[si] << " guard=" << guard;
        }
    }
}

// The most extreme input with guard-bit count 0 (shift 4) transforms without
// saturating: the largest output magnitude is 683565312.
TEST(Dct4, AlternatingFullScaleBlockDoesNotSaturate) {
    std::vector<int32_t> x(1024);
    for (int i = 0; i < 1024; ++i) x[i] = (i & 1) ? -INT32_MAX : INT32_MAX;
    ASSERT_EQ(GuardBits(x.data(), 1024), 0);
    const std::vector<int32_t> y = RunDct4(1, x, 0);
    int64_t largest = 0;
    for (int32_t v : y) {
        largest = std::max<int64_t>(largest, std::llabs(v));
        EXPECT_GE(v, -(1 << 30));
        EXPECT_LE(v, (1 << 30) - 1);
    }
    EXPECT_EQ(largest, 683565312);
}

// Saturating left shift by es into [-2^30, 2^30 - 1].
int32_t SaturatingShift(int32_t v, int es) {
    const int64_t s = int64_t{v} * (int64_t{1} << es);
    if (s > (1 << 30) - 1) return (1 << 30) - 1;
    if (s < -(1 << 30)) return -(1 << 30);
    return static_cast<int32_t>(s);
}

// With g guard bits the shift is es = 4 - g (1..5; counts below -1 are taken
// as -1), the plain path runs from 4 up. The rescaled result equals the plain
// transform of the input shifted down by es, shifted back up with saturation.
TEST(Dct4, GuardBitCountSelectsPathAndShift) {
    struct Case { int GuardBits; int Shift; };
    const Case cases[] = {{31, 0}, {1000, 0}, {4, 0}, {3, 1}, {2, 2}, {1, 3},
                          {0, 4},  {-1, 5},   {-7, 5}, {INT32_MIN, 5}};
    for (int si = 0; si < 2; ++si) {
        const int n = kLen[si];
        Lcg rng(99u + si);
        std::vector<int32_t> x(n);
        for (int32_t& v : x) v = static_cast<int32_t>(rng.Next());
        x[5] = INT32_MIN;
        for (const Case& c : cases) {
            std::vector<int32_t> in = x;
            if (c.Shift == 0) {
                for (int32_t& v : in) v >>= 5;  // keep the plain path within its bounds
            }
            const std::vector<int32_t> got = RunDct4(si, in, c.GuardBits);
            std::vector<int32_t> shifted(n);
            for (int i = 0; i < n; ++i) shifted[i] = in[i] >> c.Shift;
            std::vector<int32_t> want = RunDct4(si, shifted, 31);
            for (int32_t& v : want) v = SaturatingShift(v, c.Shift);
            EXPECT_EQ(got, want) << "N=" << n << " guard=" << c.GuardBits;
            if (c.Shift > 0) {
                for (int32_t v : got) ASSERT_EQ(v % (1 << c.Shift), 0) << "guard=" << c.GuardBits;
            }
        }
    }
}

// Random blocks at the largest magnitude of the plain path (below 2^27): every
// output within 4 units of the formula, and a fixed checksum that pins the
// result bit for bit. A full-range block through the rescaled path (shift 4)
// stays within 4 steps of 16 units.
TEST(Dct4, MatchesTheFormulaAndStaysBitExact) {
    struct Case { int SizeIndex; int Amplitude; int GuardBits; double Tolerance; uint32_t WantHash; };
    const Case cases[] = {
        {0, (1 << 27) - 1, 4, 4.0, 1405064469u},      // measured worst 2.3
        {1, (1 << 27) - 1, 4, 4.0, 2274074223u},      // measured worst 2.9
        {0, INT32_MAX, 0, 4.0 * 16, 1546747919u},     // measured worst 34
        {1, INT32_MAX, 0, 4.0 * 16, 952169806u},      // measured worst 51
    };
    for (const Case& c : cases) {
        const int n = kLen[c.SizeIndex];
        Lcg rng(7u + c.SizeIndex);
        std::vector<int32_t> x(n);
        for (int32_t& v : x) v = rng.Range(-c.Amplitude, c.Amplitude);
        ASSERT_GE(GuardBits(x.data(), n), c.GuardBits);
        const std::vector<int32_t> y = RunDct4(c.SizeIndex, x, c.GuardBits);
        const std::vector<long double> want = Dct4Formula(x);
        double worst = 0;
        for (int k = 0; k < n; ++k) {
            worst = std::max(worst, static_cast<double>(std::fabs(y[k] - want[k])));
        }
        EXPECT_LE(worst, c.Tolerance) << "N=" << n << " guard=" << c.GuardBits;
        RecordProperty("worst_N" + std::to_string(n) + "_g" + std::to_string(c.GuardBits),
                       std::to_string(worst));
        EXPECT_EQ(Fnv1a(y), c.WantHash) << "N=" << n << " guard=" << c.GuardBits;
    }
}

// A Headroom that understates the data (a faulty caller) wraps instead of
// being undefined (UBSan watches); the wrapped results are pinned, so a
// change of the wrapping shows.
TEST(Dct4, ExtremeInputWithWrongGuardBitsRunsWithoutUndefinedBehaviour) {
    std::vector<int32_t> all;
    for (int si = 0; si < 2; ++si) {
        for (int32_t v : {INT32_MIN, INT32_MAX}) {
            for (int guard : {31, 4, 0, -1}) {
                std::vector<int32_t> x(kLen[si], v);
                for (int i = 0; i < kLen[si]; i += 3) x[i] = INT32_MIN;
                Dct4(si, x.data(), guard);
                all.insert(all.end(), x.begin(), x.end());
            }
        }
    }
    EXPECT_EQ(Fnv1a(all), 0x9d4f5e4fu) << std::hex << Fnv1a(all);
}

}  // namespace
}  // namespace fixaac

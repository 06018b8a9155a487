// The 64- and 512-point FFT: the exact results of simple inputs, the
// permutation, accuracy against the double-precision DFT / (N / 4), a bit-exact
// pin, and out-of-contract input that must stay free of undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "synthesis/fft.h"
#include "synthesis_test_util.h"

namespace fixaac {
namespace {

using synthesis_test::Fnv1a;
using synthesis_test::Lcg;

constexpr int kPoints[2] = {64, 512};

std::vector<int32_t> RunFft(int sizeIndex, std::vector<int32_t> buf) {
    Fft(sizeIndex, buf.data());
    return buf;
}

TEST(Fft, SimpleInputsGiveExactOutputs) {
    struct Case {
        int SizeIndex;
        const char* Input;     // "impulse": C[0] = (v, 0); "constant": every C[k] = (v, 0)
        int32_t V;
        int32_t WantFirstRe;   // C[0]
        int32_t WantOtherRe;   // C[k], k >= 1 (imaginary parts always 0)
    };
    const Case cases[] = {
        {0, "impulse", 1 << 20, 65536, 65536},
        {1, "impulse", 1 << 20, 8192, 8192},
        {0, "constant", 1 << 20, 4194304, 0},
        {1, "constant", 1 << 20, 4194304, 0},
        {0, "impulse", -1, -1, -1},   // truncation toward minus infinity
        {1, "impulse", -1, -1, -1},
        {0, "impulse", 1, 0, 0},
        {1, "impulse", 1, 0, 0},
        {0, "impulse", 0, 0, 0},      // all zero stays all zero
        {1, "impulse", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const int n = kPoints[c.SizeIndex];
        std::vector<int32_t> buf(2 * n, 0);
        const bool constant = std::string(c.Input) == "constant";
        for (int k = 0; k < (constant ? n : 1); ++k) buf[2 * k] = c.V;
        const std::vector<int32_t> out = RunFft(c.SizeIndex, buf);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(out[2 * k], k == 0 ? c.WantFirstRe : c.WantOtherRe)
                << c.Input << " v=" << c.V << " N=" << n << " k=" << k;
            ASSERT_EQ(out[2 * k + 1], 0) << c.Input << " v=" << c.V << " N=" << n << " k=" << k;
        }
    }
}

// An impulse at C[1] gives (v / (N/4)) e^(-j 2 pi k / N): the first 64-point
// outputs exactly, and every output of both sizes within one unit.
TEST(Fft, ImpulseAtOneGivesTheRotatingPhasor) {
    const int32_t v = 1 << 20;
    for (int si = 0; si < 2; ++si) {
        const int n = kPoints[si];
        std::vector<int32_t> buf(2 * n, 0);
        buf[2] = v;
        const std::vector<int32_t> out = RunFft(si, buf);
        if (si == 0) {
            const int32_t want[4][2] = {{65536, 0}, {65220, -6424}, {64277, -12786},
                                        {62714, -19025}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(out[2 * k], want[k][0]) << "k=" << k;
                EXPECT_EQ(out[2 * k + 1], want[k][1]) << "k=" << k;
            }
        }
        const double amp = static_cast<double>(v) / (n / 4);
        for (int k = 0; k < n; ++k) {
            const double phi = -2 * M_PI * k / n;
            EXPECT_NEAR(out[2 * k], amp * std::cos(phi), 1.5) << "N=" << n << " k=" << k;
            EXPECT_NEAR(out[2 * k + 1], amp * std::sin(phi), 1.5) << "N=" << n << " k=" << k;
        }
    }
}

TEST(FftBitReverse, PermutesByReversedIndexAndIsItsOwnInverse) {
    for (int si = 0; si < 2; ++si) {
        const int n = kPoints[si];
        const int bits = si == 0 ? 6 : 9;
        std::vector<int32_t> buf(2 * n);
        for (int k = 0; k < n; ++k) {
            buf[2 * k] = k;
            buf[2 * k + 1] = -k - 1;
        }
        const std::vector<int32_t> original = buf;
        FftBitReverse(buf.data(), si);
        for (int k = 0; k < n; ++k) {
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
            ASSERT_EQ(buf[2 * k], r) << "N=" << n << " k=" << k;
            ASSERT_EQ(buf[2 * k + 1], -r - 1) << "N=" << n << " k=" << k;
        }
        FftBitReverse(buf.data(), si);
        EXPECT_EQ(buf, original) << "N=" << n;
    }
}

// Random input at the largest magnitude the DCT-IV stage can hand over
// (below 2^26): the exact DFT / (N/4) lies at least 120 dB above the error
// (measured 140 dB for 64 points, 131 dB for 512), and a fixed checksum of the
// output pins the truncations bit for bit.
TEST(Fft, MatchesTheDftAndStaysBitExact) {
    struct Case { int SizeIndex; uint32_t WantHash; };
    const Case cases[] = {{0, 1061227249u}, {1, 4096855370u}};
    for (const Case& c : cases) {
        const int n = kPoints[c.SizeIndex];
        Lcg rng(12345u + c.SizeIndex);
        std::vector<int32_t> buf(2 * n);
        for (int32_t& v : buf) v = rng.Range(-(1 << 26) + 1, (1 << 26) - 1);
        const std::vector<int32_t> out = RunFft(c.SizeIndex, buf);
        double signal = 0, noise = 0;
        for (int k = 0; k < n; ++k) {
            double re = 0, im = 0;
            for (int m = 0; m < n; ++m) {
                const double phi = -2 * M_PI * static_cast<double>((int64_t{m} * k) % n) / n;
                re += buf[2 * m] * std::cos(phi) - buf[2 * m + 1] * std::sin(phi);
                im += buf[2 * m] * std::sin(phi) + buf[2 * m + 1] * std::cos(phi);
            }
            re /= n / 4;
            im /= n / 4;
            signal += re * re + im * im;
            noise += (out[2 * k] - re) * (out[2 * k] - re) + (out[2 * k + 1] - im) * (out[2 * k + 1] - im);
        }
        const double snr = 10 * std::log10(signal / noise);
        EXPECT_GT(snr, 120.0) << "N=" << n;
        RecordProperty(n == 64 ? "snr64" : "snr512", std::to_string(snr));
        EXPECT_EQ(Fnv1a(out), c.WantHash) << "N=" << n;
    }
}

// Out-of-contract extremes wrap instead of being undefined (UBSan watches),
// and the wrapped results are pinned: the sums wrap modulo 2^32 the same way
// on every build and level.
TEST(Fft, ExtremeInputsRunWithoutUndefinedBehaviour) {
    std::vector<int32_t> all;
    for (int si = 0; si < 2; ++si) {
        const int n = kPoints[si];
        for (int32_t v : {INT32_MIN, INT32_MAX}) {
            std::vector<int32_t> buf(2 * n, v);
            Fft(si, buf.data());
            all.insert(all.end(), buf.begin(), buf.end());
            for (int k = 0; k < 2 * n; ++k) buf[k] = (k & 2) ? INT32_MIN : INT32_MAX;
            Fft(si, buf.data());
            all.insert(all.end(), buf.begin(), buf.end());
        }
    }
    EXPECT_EQ(Fnv1a(all), 0xdc207315u) << std::hex << Fnv1a(all);
}

}  // namespace
}  // namespace fixaac

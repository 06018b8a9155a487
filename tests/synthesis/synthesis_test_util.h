// Small helpers of the synthesis tests: a deterministic generator, a checksum
// over 32-bit or 16-bit values (byte order independent), the guard-bit count
// of a block as the spectral stages compute it, and the exact window formulas
// in long double.
#ifndef FIXAAC_TESTS_SYNTHESIS_SYNTHESIS_TEST_UTIL_H
#define FIXAAC_TESTS_SYNTHESIS_SYNTHESIS_TEST_UTIL_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "bitstream/fixed_point.h"

namespace synthesis_test {

class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    // Uniform-ish in [lo, hi].
    int32_t Range(int32_t lo, int32_t hi) {
        const uint64_t span = static_cast<uint64_t>(int64_t{hi} - lo) + 1;
        const uint64_t r = (static_cast<uint64_t>(Next()) << 32 | Next()) % span;
        return static_cast<int32_t>(lo + static_cast<int64_t>(r));
    }

private:
    uint32_t state_;
};

template <typename T>
uint32_t Fnv1a(const std::vector<T>& values) {
    uint32_t h = 2166136261u;
    for (T v : values) {
        const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
        for (int b = 0; b < 32; b += 8) {
            h ^= (u >> b) & 0xFFu;
            h *= 16777619u;
        }
    }
    return h;
}

// CountLeadingZeros of the OR of AbsInt32 of every value, minus 1.
inline int GuardBits(const int32_t* x, int n) {
    uint32_t acc = 0;
    for (int i = 0; i < n; ++i) acc |= static_cast<uint32_t>(fixaac::AbsInt32(x[i]));
    return fixaac::CountLeadingZeros(acc) - 1;
}

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// I0(x) = sum over k of ((x/2)^k / k!)^2.
inline long double BesselI0(long double x) {
    const long double q = x * x / 4;
    long double term = 1, sum = 1;
    for (int k = 1; term > 1e-22L * sum; ++k) {
        term *= q / (static_cast<long double>(k) * k);
        sum += term;
    }
    return sum;
}

// Rising half w(0..n-1) of the Kaiser-Bessel-derived window:
// W'(p) = I0(pi * alpha * sqrt(1 - ((p - n/2) / (n/2))^2)), p = 0..n,
// w(m) = sqrt(sum of W'(0..m) / sum of W'(0..n)).
inline std::vector<long double> KbdRisingHalf(int n, long double alpha) {
    std::vector<long double> kaiser(n + 1);
    long double total = 0;
    for (int p = 0; p <= n; ++p) {
        const long double r = (p - n / 2.0L) / (n / 2.0L);
        kaiser[p] = BesselI0(kPiL * alpha * std::sqrt(1 - r * r));
        total += kaiser[p];
    }
    std::vector<long double> w(n);
    long double acc = 0;
    for (int p = 0; p < n; ++p) {
        acc += kaiser[p];
        w[p] = std::sqrt(acc / total);
    }
    return w;
}

// Rising half of the sine window: w(m) = sin(pi * (m + 1/2) / (2n)).
inline std::vector<long double> SineRisingHalf(int n) {
    std::vector<long double> w(n);
    for (int p = 0; p < n; ++p) w[p] = std::sin(kPiL * (p + 0.5L) / (2 * n));
    return w;
}

}  // namespace synthesis_test

#endif  // FIXAAC_TESTS_SYNTHESIS_SYNTHESIS_TEST_UTIL_H

// Small helpers of the synthesis tests: a deterministic generator, a checksum
// over 32-bit or 16-bit values (byte order independent) and the guard-bit
// count of a block as the spectral stages compute it.
#ifndef FIXAAC_TESTS_SYNTHESIS_SYNTHESIS_TEST_UTIL_H
#define FIXAAC_TESTS_SYNTHESIS_SYNTHESIS_TEST_UTIL_H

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

}  // namespace synthesis_test

#endif  // FIXAAC_TESTS_SYNTHESIS_SYNTHESIS_TEST_UTIL_H

// The random inputs of the twin tests: every vector twin runs on the same
// words as its portable reference, drawn by these helpers, and must give
// identical output. Words come from one of four domains: within a bound,
// near the bound, a list of edge values, or anything in the int32 range
// (where both wrap the same way).
#ifndef FIXAAC_TESTS_SUPPORT_TWIN_UTIL_H
#define FIXAAC_TESTS_SUPPORT_TWIN_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "simd/cpu_features.h"

// Skips a twin test on a processor (or a build) without AVX2.
#define REQUIRE_AVX2()                                                           \
    do {                                                                         \
        if (!fixaac::CpuHasAvx2()) GTEST_SKIP() << "this processor has no AVX2"; \
    } while (0)

namespace twin {

using Rng = std::mt19937;

enum class Domain {
    Below,   // uniform in [-bound, bound]
    Near,    // +-(bound - 0..3)
    Edge,    // one of the edge values
    Any,     // any int32
};

inline int32_t Word(Rng* rng, Domain domain, int32_t bound = 0,
                    std::initializer_list<int32_t> edges = {}) {
    switch (domain) {
        case Domain::Below:
            return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(-int64_t{bound}, bound)(*rng));
        case Domain::Near: {
            const int32_t m = bound - static_cast<int32_t>((*rng)() % 4);
            return ((*rng)() & 1) ? m : -m;
        }
        case Domain::Edge:
            return edges.begin()[(*rng)() % edges.size()];
        case Domain::Any:
        default:
            return static_cast<int32_t>((*rng)());
    }
}

// 2^bits - 1, or INT32_MAX for 31 bits and more.
constexpr int32_t BitsBound(int bits) { return bits >= 31 ? INT32_MAX : (int32_t{1} << bits) - 1; }

// The three domains the synthesis twins cycle through, by kind 0..2.
constexpr Domain kBelowNearAny[3] = {Domain::Below, Domain::Near, Domain::Any};

inline std::vector<int32_t> Words(Rng* rng, size_t n, Domain domain, int32_t bound = 0,
                                  std::initializer_list<int32_t> edges = {}) {
    std::vector<int32_t> v(n);
    for (auto& x : v) x = Word(rng, domain, bound, edges);
    return v;
}

}  // namespace twin

#endif  // FIXAAC_TESTS_SUPPORT_TWIN_UTIL_H

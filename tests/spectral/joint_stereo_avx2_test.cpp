// The AVX2 M/S lines against the scalar ones: random bands of every width up
// to 40, inputs small, at the 2^30 switch to the halved path, at the int32
// extremes and anywhere; identical words and magnitude ORs demanded.
#include "spectral/joint_stereo_avx2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace fixaac;

namespace {

int32_t Draw(std::mt19937* rng, int kind) {
    static const int32_t kEdges[] = {0, 1, -1, (1 << 30) - 1, 1 << 30, -(1 << 30), -(1 << 30) + 1,
                                     INT32_MAX, INT32_MIN, INT32_MIN + 1};
    const uint32_t r = (*rng)();
    switch (kind) {
        case 0: return static_cast<int32_t>(r % 20001) - 10000;
        case 1: return static_cast<int32_t>(r >> 2) - (1 << 29);    // below 2^30 in magnitude
        case 2: return kEdges[r % (sizeof kEdges / sizeof kEdges[0])];
        default: return static_cast<int32_t>(r);
    }
}

TEST(MidSideAvx2, MatchesScalarOnRandomBands) {
    if (!CpuHasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20000; ++trial) {
        const int width = static_cast<int>(rng() % 41);
        const int kind = trial % 4;
        std::vector<int32_t> l(width), r(width);
        for (int i = 0; i < width; ++i) {
            // Now and then one large line among small ones.
            const int k = (rng() % 16 == 0) ? 2 : kind;
            l[i] = Draw(&rng, k);
            r[i] = Draw(&rng, k);
        }
        std::vector<int32_t> l1 = l, r1 = r, l2 = l, r2 = r;
        uint32_t a = 0x10, b = 0x20, c = 0x10, d = 0x20;
        MidSideLines(l1.data(), r1.data(), width, &a, &b);
        MidSideLinesAvx2(l2.data(), r2.data(), width, &c, &d);
        ASSERT_EQ(l1, l2) << "trial " << trial;
        ASSERT_EQ(r1, r2) << "trial " << trial;
        ASSERT_EQ(a, c) << "trial " << trial;
        ASSERT_EQ(b, d) << "trial " << trial;
    }
}

}  // namespace

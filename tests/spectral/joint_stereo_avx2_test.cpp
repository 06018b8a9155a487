// The AVX2 M/S and intensity lines against the scalar ones: random bands of
// every width up to 40, inputs small, at the 2^30 switch to the halved path,
// at the int32 extremes and anywhere; intensity shifts from far right to
// past the saturating limit; identical words and magnitude ORs demanded.
#include "spectral/joint_stereo_avx2.h"
#include "spectral/joint_stereo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/twin_util.h"

using namespace fixaac;

namespace {

// Kinds: small, below 2^30 in magnitude (the unhalved path), edge values,
// anything.
int32_t Draw(twin::Rng* rng, int kind) {
    using twin::Domain;
    switch (kind) {
        case 0: return twin::Word(rng, Domain::Below, 10000);
        case 1: return twin::Word(rng, Domain::Below, (1 << 29) - 1);
        case 2:
            return twin::Word(rng, Domain::Edge, 0,
                              {0, 1, -1, (1 << 30) - 1, 1 << 30, -(1 << 30), -(1 << 30) + 1, INT32_MAX,
                               INT32_MIN, INT32_MIN + 1});
        default: return twin::Word(rng, Domain::Any);
    }
}

TEST(MidSideAvx2, MatchesScalarOnRandomBands) {
    REQUIRE_AVX2();
    twin::Rng rng(3);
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

TEST(IntensityAvx2, MatchesScalarOnRandomBands) {
    REQUIRE_AVX2();
    twin::Rng rng(5);
    for (int trial = 0; trial < 20000; ++trial) {
        const int width = static_cast<int>(rng() % 41);
        const int kind = trial % 4;
        // The table's scales (both signs, every quarter step) or any word.
        const int32_t scale = trial % 5 == 4 ? static_cast<int32_t>(rng())
                                             : IntensityScale[rng() % 2][rng() % 4];
        const int shift = static_cast<int>(rng() % 81) - 40;
        std::vector<int32_t> l(width), r(width, 7);
        for (int i = 0; i < width; ++i) l[i] = Draw(&rng, (rng() % 16 == 0) ? 2 : kind);
        std::vector<int32_t> r1 = r, r2 = r;
        uint32_t a = 0x20, b = 0x20;
        IntensityLines(l.data(), r1.data(), width, scale, shift, &a);
        IntensityLinesAvx2(l.data(), r2.data(), width, scale, shift, &b);
        ASSERT_EQ(r1, r2) << "trial " << trial << " shift " << shift;
        ASSERT_EQ(a, b) << "trial " << trial;
    }
}

}  // namespace

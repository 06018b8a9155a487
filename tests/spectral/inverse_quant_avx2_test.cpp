// The AVX2 inverse quantization against the scalar reference: random bands
// of every width up to 64 and every scale factor, values drawn around the
// method boundaries (3/4, 15/16, 63/64, the saturation and the damaged-escape
// limits), identical words and magnitude OR demanded; bands of whole groups
// of four lines (the widths of the band tables) with small values, zeros and
// single outliers. Skipped without AVX2.
#include "spectral/inverse_quant_avx2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "spectral/inverse_quant.h"
#include "support/twin_util.h"

using namespace fixaac;

namespace {

// Kinds: |q| <= 3, table only, table and mid, every method, edge values,
// anything.
int32_t Draw(twin::Rng* rng, int kind) {
    using twin::Domain;
    switch (kind) {
        case 0: return twin::Word(rng, Domain::Below, 3);
        case 1: return twin::Word(rng, Domain::Below, 15);
        case 2: return twin::Word(rng, Domain::Below, 63);
        case 3: return twin::Word(rng, Domain::Below, 19999);
        case 4:
            return twin::Word(rng, Domain::Edge, 0,
                              {0,    1,     2,      3,     4,     15,    16,    17,      63,      64,
                               65,   8191,  8192,   16383, 16384, -1,    -3,    -4,      -15,     -16,
                               -63,  -64,   -8191,  -8192, -16383, -16384, 1 << 30, -(1 << 30),
                               INT32_MAX, -INT32_MAX, INT32_MIN});
        default: return twin::Word(rng, Domain::Any);
    }
}

TEST(InverseQuantizeAvx2, MatchesScalarOnRandomBands) {
    REQUIRE_AVX2();
    twin::Rng rng(7);
    for (int sf = -40; sf <= 300; ++sf) {
        for (int kind = 0; kind < 6; ++kind) {
            const int width = 1 + static_cast<int>(rng() % 64);
            std::vector<int32_t> q(width);
            for (auto& v : q) v = Draw(&rng, kind);
            std::vector<int32_t> want = q, got = q;
            const uint32_t orWant = InverseQuantizeBand(want.data(), width, static_cast<int16_t>(sf));
            const uint32_t orGot = InverseQuantizeBandAvx2(got.data(), width, static_cast<int16_t>(sf));
            ASSERT_EQ(want, got) << "sf " << sf << " kind " << kind << " width " << width;
            ASSERT_EQ(orWant, orGot) << "sf " << sf << " kind " << kind << " width " << width;
        }
    }
}

// Whole groups of four lines are scanned first: all-zero bands, bands of
// |q| <= 15 (the table alone) and bands with one larger value in any place.
TEST(InverseQuantizeAvx2, MatchesScalarOnBandsOfWholeQuads) {
    REQUIRE_AVX2();
    twin::Rng rng(9);
    static const int32_t kOutliers[] = {16, -16, 63, 64, -8191, 16383, 16384, INT32_MIN};
    for (int sf = -40; sf <= 300; sf += 3) {
        for (int width = 4; width <= 96; width += 4) {
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<int32_t> q(width, 0);
                if (kind == 1) {
                    for (auto& v : q) v = Draw(&rng, 0);
                } else if (kind >= 2) {
                    for (auto& v : q) v = Draw(&rng, 1);
                }
                if (kind == 3) q[rng() % width] = kOutliers[rng() % 8];
                std::vector<int32_t> want = q, got = q;
                const uint32_t a = InverseQuantizeBand(want.data(), width, static_cast<int16_t>(sf));
                const uint32_t b = InverseQuantizeBandAvx2(got.data(), width, static_cast<int16_t>(sf));
                ASSERT_EQ(want, got) << "sf " << sf << " width " << width << " kind " << kind;
                ASSERT_EQ(a, b) << "sf " << sf << " width " << width << " kind " << kind;
            }
        }
    }
}

TEST(InverseQuantizeAvx2, ExtremeScaleFactorsAndWidths) {
    REQUIRE_AVX2();
    twin::Rng rng(8);
    const int16_t sfs[] = {INT16_MIN, -1000, 0, 67, 68, 100, 255, 1000, INT16_MAX};
    const int widths[] = {0, -4, 3, 4, 8, 12, 16, 28, 32, 96, 1024};
    for (int16_t sf : sfs) {
        for (int width : widths) {
            for (int kind = 0; kind < 6; ++kind) {
                std::vector<int32_t> q(1024 + 8, 0x5A5A5A5A);
                for (int i = 0; i < width; ++i) q[i] = Draw(&rng, kind);
                std::vector<int32_t> want = q, got = q;
                const uint32_t a = InverseQuantizeBand(want.data(), width, sf);
                const uint32_t b = InverseQuantizeBandAvx2(got.data(), width, sf);
                ASSERT_EQ(want, got) << "sf " << sf << " width " << width << " kind " << kind;
                ASSERT_EQ(a, b) << "sf " << sf << " width " << width << " kind " << kind;
            }
        }
    }
}

}  // namespace

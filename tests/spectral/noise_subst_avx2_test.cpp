// The AVX2 (and AVX-512) noise generator and normalisation against the scalar routines:
// every band width up to 130 (groups of 8, a last 4, odd rests), seeds and
// noise energies across their ranges, raw noise and arbitrary words (where
// the sums wrap), the whole band in one call and the noise-band flags of a
// row of codebooks, a whole window group; identical words, seed and
// magnitude OR demanded. Skipped without AVX2.
#include "spectral/noise_subst_avx2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "spectral/noise_subst.h"
#include "spectral/noise_subst_avx512.h"
#include "support/twin_util.h"

using namespace fixaac;

namespace {

TEST(NoiseSubstitutionAvx2, FillMatchesScalar) {
    REQUIRE_AVX2();
    twin::Rng rng(21);
    for (int width = -4; width <= 130; ++width) {
        for (int trial = 0; trial < 4; ++trial) {
            const int32_t seed = static_cast<int32_t>(rng());
            std::vector<int32_t> want(140, 0x5A5A5A5A), got = want;
            int32_t seedWant = seed, seedGot = seed;
            FillNoiseBand(want.data(), &seedWant, width);
            FillNoiseBandAvx2(got.data(), &seedGot, width);
            ASSERT_EQ(want, got) << "width " << width;
            ASSERT_EQ(seedWant, seedGot) << "width " << width;
        }
    }
}

TEST(NoiseSubstitutionAvx2, NormalizeMatchesScalar) {
    REQUIRE_AVX2();
    twin::Rng rng(22);
    const int16_t energies[] = {INT16_MIN, -300, -100, -1, 0, 1, 2, 3, 40, 90, 155, 200, 255, 400, INT16_MAX};
    for (int width = -4; width <= 130; ++width) {
        for (int16_t nrg : energies) {
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<int32_t> band(140, 0x5A5A5A5A);
                int32_t seed = static_cast<int32_t>(rng());
                if (width > 0) {
                    if (kind == 0) FillNoiseBand(band.data(), &seed, width);                // raw noise
                    if (kind == 1) for (int i = 0; i < width; ++i) band[i] = 0;             // zero energy
                    if (kind == 2) for (int i = 0; i < width; ++i) band[i] = (rng() & 1) ? 32767 : -32768;
                    if (kind == 3) for (int i = 0; i < width; ++i) band[i] = twin::Word(&rng, twin::Domain::Any);
                }
                std::vector<int32_t> want = band, got = band;
                const uint32_t a = NormalizeNoiseBand(want.data(), width, nrg);
                const uint32_t b = NormalizeNoiseBandAvx2(got.data(), width, nrg);
                ASSERT_EQ(want, got) << "width " << width << " nrg " << nrg << " kind " << kind;
                ASSERT_EQ(a, b) << "width " << width << " nrg " << nrg << " kind " << kind;
            }
        }
    }
}

// The flags of a row of codebooks against the portable routine: every count
// (the loads of 32, 16 and 8 entries), random rows with any density of noise
// bands, stale noise entries past the count.
TEST(NoiseSubstitutionAvx2, EntryFlagsMatchScalar) {
    REQUIRE_AVX2();
    twin::Rng rng(24);
    for (int entries = -1; entries <= kMaxBandEntries + 1; ++entries) {
        for (int trial = 0; trial < 8; ++trial) {
            uint8_t row[kMaxBandEntries];
            const uint32_t density = rng() % 9;
            for (uint8_t& c : row) c = rng() % 8 < density ? uint8_t{NOISE_HCB} : static_cast<uint8_t>(rng() % 16);
            uint64_t want[2], got[2] = {~uint64_t{0}, ~uint64_t{0}};
            NoiseEntryFlags(row, entries, want);
            NoiseEntryFlagsAvx2(row, entries, got);
            ASSERT_EQ(want[0], got[0]) << "entries " << entries;
            ASSERT_EQ(want[1], got[1]) << "entries " << entries;
        }
    }
}

// A window group in one call against the portable group routine: random
// band tables (widths 1 to 40, some empty or stepping back; with shortBands
// mostly the 4 to 16 lines of short windows, some 1 to 20), 1 to 8 windows,
// random noise, shared and kept bands, kept values small, arbitrary or of
// any magnitude, noise energies across their range and at its ends.
void CheckGroups(uint32_t (*routine)(const NoiseGroupBands&, int32_t*), uint32_t rngSeed, bool shortBands) {
    twin::Rng rng(rngSeed);
    const int16_t extremes[] = {INT16_MIN, INT16_MIN + 3, -1, 0, INT16_MAX - 3, INT16_MAX};
    for (int trial = 0; trial < 3000; ++trial) {
        const int bands = 1 + static_cast<int>(rng() % (shortBands ? 15 : 20));
        std::vector<int16_t> offsets(static_cast<size_t>(bands) + 1, 0);
        for (int sfb = 0; sfb < bands; ++sfb) {
            const uint32_t kind = rng() % (shortBands ? 40 : 10);
            const int quads = 4 * static_cast<int>(1 + rng() % 4);
            const int width = kind == 0   ? -static_cast<int>(rng() % 3)
                              : shortBands ? (kind < 6 ? static_cast<int>(1 + rng() % 20) : quads)
                                           : (kind < 6 ? quads : static_cast<int>(1 + rng() % 40));
            offsets[static_cast<size_t>(sfb) + 1] = static_cast<int16_t>(std::max(0, offsets[static_cast<size_t>(sfb)] + width));
        }
        const int span = *std::max_element(offsets.begin(), offsets.end());
        const int windows = 1 + static_cast<int>(rng() % 8);
        const int step = span + static_cast<int>(rng() % 8);
        std::vector<int16_t> energies(static_cast<size_t>(bands));
        for (int16_t& e : energies) {
            e = rng() % 8 == 0 ? extremes[rng() % std::size(extremes)]
                               : static_cast<int16_t>(static_cast<int>(rng() % 600) - 200);
        }
        const uint64_t all = (uint64_t{1} << bands) - 1;
        const uint64_t noise = (trial % 3 == 0 ? all : static_cast<uint64_t>(rng())) & all;
        const uint64_t shared = noise & rng(), kept = noise & rng();
        // Kept values small (energy 0), arbitrary, or of any magnitude
        // (every leading-zero count of the energy).
        const int values = (trial & 1) != 0 ? 0 : (trial & 2) != 0 ? 1 : 2;
        const auto value = [&]() -> int32_t {
            if (values == 0) return static_cast<int32_t>(rng() % 31) - 15;
            if (values == 1) return twin::Word(&rng, twin::Domain::Any);
            const int32_t m = static_cast<int32_t>(rng() >> (1 + rng() % 31));
            return (rng() & 1) != 0 ? m : -m;
        };
        std::vector<int32_t> row(static_cast<size_t>(windows * step + 8)), other(row.size());
        for (int32_t& x : row) x = value();
        for (int32_t& x : other) x = twin::Word(&rng, twin::Domain::Any);
        std::vector<int32_t> wantRow = row, wantOther = other;
        const int32_t seed = static_cast<int32_t>(rng());
        int32_t wantSeed = seed, gotSeed = seed;
        const auto group = [&](std::vector<int32_t>* r, std::vector<int32_t>* o) {
            return NoiseGroupBands{r->data(), o->data(), offsets.data(), energies.data(), step, windows,
                                   noise, shared, kept};
        };
        const uint32_t want = NoiseGroup(group(&wantRow, &wantOther), &wantSeed);
        const uint32_t got = routine(group(&row, &other), &gotSeed);
        ASSERT_EQ(wantRow, row) << "trial " << trial;
        ASSERT_EQ(wantOther, other) << "trial " << trial;
        ASSERT_EQ(wantSeed, gotSeed) << "trial " << trial;
        ASSERT_EQ(want, got) << "trial " << trial;
    }
}

TEST(NoiseSubstitutionAvx2, GroupMatchesScalar) {
    REQUIRE_AVX2();
    CheckGroups(NoiseGroupAvx2, 25, false);
    CheckGroups(NoiseGroupAvx2, 26, true);
}

// The AVX-512 group routine: short bands in batches of eight (groups of up
// to 120 bands), and the groups it hands to the AVX2 routine (wider or
// overlapping bands).
TEST(NoiseSubstitutionAvx2, Avx512GroupMatchesScalar) {
    if (!SimdLevelRuns(SIMD_AVX512)) GTEST_SKIP() << "no AVX-512";
    CheckGroups(NoiseGroupAvx512, 27, true);
    CheckGroups(NoiseGroupAvx512, 28, false);
}

// The whole band in one call against draw, copy and normalisation one after
// another: drawn or kept values, with and without a copy, every width up to
// 40 (the register path takes 1 to 16), small kept values whose
// energy is zero and arbitrary words.
TEST(NoiseSubstitutionAvx2, WholeBandMatchesScalar) {
    REQUIRE_AVX2();
    twin::Rng rng(23);
    const int16_t energies[] = {INT16_MIN, -100, -1, 0, 3, 90, 155, 255, 400, INT16_MAX};
    for (int width = -4; width <= 40; ++width) {
        for (int16_t nrg : energies) {
            for (int mode = 0; mode < 8; ++mode) {
                const bool draw = (mode & 1) != 0, share = (mode & 2) != 0, small = (mode & 4) != 0;
                std::vector<int32_t> band(48, 0x5A5A5A5A), copy(48, 0x3C3C3C3C);
                for (int i = 0; i < width; ++i) {
                    band[static_cast<size_t>(i)] = small ? static_cast<int32_t>(rng() % 31) - 15
                                                         : twin::Word(&rng, twin::Domain::Any);
                }
                const int32_t seed = static_cast<int32_t>(rng());
                std::vector<int32_t> want = band, got = band, wantCopy = copy, gotCopy = copy;
                int32_t seedWant = seed, seedGot = seed;
                if (draw) FillNoiseBand(want.data(), &seedWant, width);
                if (share) ShareNoiseBand(want.data(), wantCopy.data(), width);
                const uint32_t a = NormalizeNoiseBand(want.data(), width, nrg);
                const uint32_t b = NoiseBandAvx2(got.data(), share ? gotCopy.data() : nullptr,
                                                 draw ? &seedGot : nullptr, width, nrg);
                const auto where = [&] {
                    return "width " + std::to_string(width) + " nrg " + std::to_string(nrg) + " mode " +
                           std::to_string(mode);
                };
                ASSERT_EQ(want, got) << where();
                ASSERT_EQ(wantCopy, gotCopy) << where();
                ASSERT_EQ(seedWant, seedGot) << where();
                ASSERT_EQ(a, b) << where();
            }
        }
    }
}

}  // namespace

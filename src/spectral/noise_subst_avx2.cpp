// Noise substitution eight lines at a time.
//
// The generator is a linear congruence mod 2^32, so k steps at once are one
// too: seed_(n+k) = A_k * seed_n + C_k with A_1 = 1664525, C_1 = 1013904223,
// A_(k+1) = A_1 * A_k, C_(k+1) = A_1 * C_k + C_1 (all mod 2^32). Lane i holds
// seed_(n+i+1), vector v of a band lane 8v+i (A_(8v+i+1) from a table), and
// the next band starts from A_count * seed + C_count. The low 32 bits
// of a product do not depend on signedness, so vpmulld gives exactly the
// scalar's unsigned arithmetic.
//
// The normalisation sums the same terms (v * v mod 2^32, shifted right by 8
// as a signed word) mod 2^32, in another order, which mod 2^32 gives the
// same sum; the gain and shift come from the scalar NoiseBandGain, and every
// line takes the scalar's product and shift.
#include "spectral/noise_subst_avx2.h"

#include "bitstream/fixed_point.h"
#include "spectral/noise_subst.h"

#if FIXAAC_HAVE_AVX2_CODE

#include <array>
#include <bit>

#include "simd/avx2_target.h"
FIXAAC_AVX2_BEGIN

#include "simd/avx2_ops.h"

namespace fixaac {
namespace {

// A[k - 1], C[k - 1]: the k-step jump A_k, C_k, for k = 1 .. 128. Lane i of
// vector v takes A_(8v + i + 1), so every vector of a band comes from the
// band's start state by one multiply, and the state after k draws is one
// scalar multiply-add: no chain of steps within a band or from one band to
// the next.
constexpr int kJumpSteps = 128;
struct Jumps {
    alignas(32) std::array<uint32_t, kJumpSteps> A;
    alignas(32) std::array<uint32_t, kJumpSteps> C;
};

constexpr Jumps MakeJumps() {
    Jumps j{};
    for (int i = 0; i < kJumpSteps; ++i) {
        const NoiseJump s = NoiseJumpSteps(i + 1);
        j.A[static_cast<size_t>(i)] = s.A;
        j.C[static_cast<size_t>(i)] = s.C;
    }
    return j;
}
constexpr Jumps kJumps = MakeJumps();
static_assert(kJumps.A[1] == 1664525u * 1664525u && kJumps.C[1] == 1013904223u * 1664525u + 1013904223u);

// Lanes 8v .. 8v + 7 of the jumps.
inline __m256i JumpA(int v) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(kJumps.A.data() + 8 * v)); }
inline __m256i JumpC(int v) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(kJumps.C.data() + 8 * v)); }

// The state k draws after seed, 1 <= k <= kJumpSteps.
inline int32_t JumpState(int32_t seed, int k) {
    const size_t i = static_cast<size_t>(k - 1);
    return static_cast<int32_t>(kJumps.A[i] * static_cast<uint32_t>(seed) + kJumps.C[i]);
}

// The states seed_(n + 8v + 1) .. seed_(n + 8v + 8) from s0 = seed_n in all lanes.
inline __m256i DrawStates(__m256i s0, int v) {
    return _mm256_add_epi32(_mm256_mullo_epi32(s0, JumpA(v)), JumpC(v));
}

inline uint32_t SumLanes(__m256i v) {
    const __m128i m = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i m2 = _mm_add_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    const __m128i m1 = _mm_add_epi32(m2, _mm_shuffle_epi32(m2, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(m1));
}

}  // namespace

// Lines are taken eight at a time, then four (the band widths are multiples
// of 4), up to kJumpSteps from one state, and any further rest by the scalar
// code.
void FillNoiseBandAvx2(int32_t* coefficients, int32_t* seed, int count) {
    while (count >= 4) {
        const int chunk = (count & ~3) < kJumpSteps ? count & ~3 : kJumpSteps;
        const __m256i s0 = _mm256_set1_epi32(*seed);
        for (int i = 0; i < chunk; i += 8) {
            const __m256i v = _mm256_srai_epi32(DrawStates(s0, i >> 3), 16);
            if (chunk - i >= 8) {
                Store(coefficients + i, v);
            } else {
                Store4(coefficients + i, v);
            }
        }
        *seed = JumpState(*seed, chunk);
        coefficients += chunk;
        count -= chunk;
    }
    FillNoiseBand(coefficients, seed, count);
}

uint32_t NormalizeNoiseBandAvx2(int32_t* coefficients, int count, int16_t noiseEnergy) {
    const int whole = count > 0 ? count & ~3 : 0;  // lines in groups of 8 and 4
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < whole; i += 8) {
        // Past the last group of four the lanes are zero and add nothing.
        const __m256i v = whole - i >= 8 ? Load(coefficients + i) : Load4(coefficients + i);
        sum = _mm256_add_epi32(sum, _mm256_srai_epi32(_mm256_mullo_epi32(v, v), 8));
    }
    uint32_t energy = SumLanes(sum);
    for (int i = whole; i < count; ++i) {
        const uint32_t v = static_cast<uint32_t>(coefficients[i]);
        energy += static_cast<uint32_t>(static_cast<int32_t>(v * v) >> 8);
    }
    if (energy == 0) return 0;

    int32_t g = 0;
    int e = 0;
    NoiseBandGain(energy, noiseEnergy, &g, &e);
    const __m256i gain = _mm256_set1_epi32(g);
    __m256i magnitudeOr = _mm256_setzero_si256();
    uint32_t tailOr = 0;
    // e < 0: mh(v, g) >> min(-e, 31); else mh(v << min(e, 16), g). Zero
    // lanes stay zero.
    const bool down = e < 0;
    const int s = down ? (-e < 31 ? -e : 31) : (e < 16 ? e : 16);
    const __m128i shift = _mm_cvtsi32_si128(s);
    for (int i = 0; i < whole; i += 8) {
        const bool eight = whole - i >= 8;
        const __m256i x = eight ? Load(coefficients + i) : Load4(coefficients + i);
        const __m256i v = down ? _mm256_sra_epi32(MulHigh8(x, gain), shift)
                               : MulHigh8(_mm256_sll_epi32(x, shift), gain);
        if (eight) {
            Store(coefficients + i, v);
        } else {
            Store4(coefficients + i, v);
        }
        magnitudeOr = _mm256_or_si256(magnitudeOr, _mm256_abs_epi32(v));
    }
    for (int i = whole; i < count; ++i) {
        const int32_t v = down ? MulHigh(coefficients[i], g) >> s : MulHigh(ShlWrap(coefficients[i], s), g);
        coefficients[i] = v;
        tailOr |= static_cast<uint32_t>(AbsInt32(v));
    }
    return tailOr | OrLanes(magnitudeOr);
}

void NoiseEntryFlagsAvx2(const uint8_t* codebooks, int entries, uint64_t flags[2]) {
    flags[0] = 0;
    flags[1] = 0;
    if (entries <= 0) return;
    if (entries > kMaxBandEntries) entries = kMaxBandEntries;
    const __m256i noise = _mm256_set1_epi8(static_cast<char>(NOISE_HCB));
    const auto bits32 = [&](int at) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codebooks + at));
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, noise))));
    };
    // Entries 0..63 in two whole loads; 64..119 in one load of 32 and the
    // last 24 bytes as 16 + 8, all within the row's 120 bytes.
    uint64_t lo = bits32(0);
    if (entries > 32) lo |= bits32(32) << 32;
    uint64_t hi = 0;
    if (entries > 64) {
        hi = bits32(64);
        if (entries > 96) {
            const __m128i noise16 = _mm256_castsi256_si128(noise);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codebooks + 96));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codebooks + 112));
            const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, noise16))) |
                               (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, noise16))) & 0xFF) << 16;
            hi |= static_cast<uint64_t>(m) << 32;
        }
    }
    // Entries past the count are stale bytes of earlier frames.
    if (entries < 64) {
        lo &= (uint64_t{1} << entries) - 1;
        hi = 0;
    } else {
        hi &= (uint64_t{1} << (entries - 64)) - 1;
    }
    flags[0] = lo;
    flags[1] = hi;
}

namespace {

// NoiseBandAvx2's body, inlined into the group loop too.
[[gnu::always_inline]] inline uint32_t Band(int32_t* coefficients, int32_t* share, int32_t* seed, int count,
                                            int16_t noiseEnergy) {
    if (count <= 0 || count > 16) {
        if (seed != nullptr) FillNoiseBandAvx2(coefficients, seed, count);
        if (share != nullptr) ShareNoiseBand(coefficients, share, count);
        return NormalizeNoiseBandAvx2(coefficients, count, noiseEnergy);
    }
    // Lines 0..7 in lo, 8..15 in hi, through masks of the lines within the
    // band (no branch on the width, which changes from band to band); the
    // lanes past the band are zero.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i n = _mm256_set1_epi32(count);
    const __m256i inLo = _mm256_cmpgt_epi32(n, lane);
    const __m256i inHi = _mm256_cmpgt_epi32(n, _mm256_add_epi32(lane, _mm256_set1_epi32(8)));
    __m256i lo, hi;
    if (seed != nullptr) {
        const __m256i s0 = _mm256_set1_epi32(*seed);
        const __m256i sLo = DrawStates(s0, 0);
        const __m256i sHi = DrawStates(s0, 1);
        *seed = JumpState(*seed, count);
        lo = _mm256_and_si256(_mm256_srai_epi32(sLo, 16), inLo);
        hi = _mm256_and_si256(_mm256_srai_epi32(sHi, 16), inHi);
    } else {
        lo = _mm256_maskload_epi32(coefficients, inLo);
        hi = _mm256_maskload_epi32(coefficients + 8, inHi);
    }
    if (share != nullptr) {
        _mm256_maskstore_epi32(share, inLo, lo);
        _mm256_maskstore_epi32(share + 8, inHi, hi);
    }
    const __m256i sum = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(lo, lo), 8),
                                         _mm256_srai_epi32(_mm256_mullo_epi32(hi, hi), 8));
    const uint32_t energy = SumLanes(sum);
    if (energy == 0) {
        // The band keeps its raw values (all below 16 in magnitude).
        if (seed != nullptr) {
            _mm256_maskstore_epi32(coefficients, inLo, lo);
            _mm256_maskstore_epi32(coefficients + 8, inHi, hi);
        }
        return 0;
    }
    int32_t g = 0;
    int e = 0;
    NoiseBandGain(energy, noiseEnergy, &g, &e);
    const __m256i gain = _mm256_set1_epi32(g);
    const bool down = e < 0;
    const int s = down ? (-e < 31 ? -e : 31) : (e < 16 ? e : 16);
    const __m128i shift = _mm_cvtsi32_si128(s);
    if (down) {
        lo = _mm256_sra_epi32(MulHigh8(lo, gain), shift);
        hi = _mm256_sra_epi32(MulHigh8(hi, gain), shift);
    } else {
        lo = MulHigh8(_mm256_sll_epi32(lo, shift), gain);
        hi = MulHigh8(_mm256_sll_epi32(hi, shift), gain);
    }
    _mm256_maskstore_epi32(coefficients, inLo, lo);
    _mm256_maskstore_epi32(coefficients + 8, inHi, hi);
    // Zero lanes give zero magnitudes.
    return OrLanes(_mm256_or_si256(_mm256_abs_epi32(lo), _mm256_abs_epi32(hi)));
}

}  // namespace

uint32_t NoiseBandAvx2(int32_t* coefficients, int32_t* share, int32_t* seed, int count,
                       int16_t noiseEnergy) {
    return Band(coefficients, share, seed, count, noiseEnergy);
}

uint32_t NoiseGroupAvx2(const NoiseGroupBands& group, int32_t* seed) {
    const int16_t* b = group.Offsets;
    uint32_t magnitudeOr = 0;
    for (int w = 0; w < group.Windows; ++w) {
        int32_t* window = group.Row + w * group.WindowStep;
        int32_t* shareWindow = group.Share + w * group.WindowStep;
        for (uint64_t left = group.Noise; left != 0; left &= left - 1) {
            const int sfb = std::countr_zero(left);
            const int width = b[sfb + 1] - b[sfb];
            if (width <= 0) continue;
            const uint64_t bit = uint64_t{1} << sfb;
            const int offset = b[sfb] - b[0];
            magnitudeOr |= Band(window + offset, (group.Shared & bit) != 0 ? shareWindow + offset : nullptr,
                                (group.Kept & bit) != 0 ? nullptr : seed, width, group.Energies[sfb]);
        }
    }
    return magnitudeOr;
}

}  // namespace fixaac

FIXAAC_AVX2_END

#else  // !FIXAAC_HAVE_AVX2_CODE

namespace fixaac {

void FillNoiseBandAvx2(int32_t* coefficients, int32_t* seed, int count) {
    FillNoiseBand(coefficients, seed, count);
}
void NoiseEntryFlagsAvx2(const uint8_t* codebooks, int entries, uint64_t flags[2]) {
    NoiseEntryFlags(codebooks, entries, flags);
}
uint32_t NormalizeNoiseBandAvx2(int32_t* coefficients, int count, int16_t noiseEnergy) {
    return NormalizeNoiseBand(coefficients, count, noiseEnergy);
}
uint32_t NoiseBandAvx2(int32_t* coefficients, int32_t* share, int32_t* seed, int count,
                       int16_t noiseEnergy) {
    if (seed != nullptr) FillNoiseBand(coefficients, seed, count);
    if (share != nullptr) ShareNoiseBand(coefficients, share, count);
    return NormalizeNoiseBand(coefficients, count, noiseEnergy);
}
uint32_t NoiseGroupAvx2(const NoiseGroupBands& group, int32_t* seed) { return NoiseGroup(group, seed); }

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX2_CODE

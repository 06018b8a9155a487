// Noise substitution of a window group on sixteen lanes, in three steps per
// batch of up to eight bands (in the order the group draws them):
//  1. each band drawn (or its kept values loaded) into one register under
//     the mask of its lines, copied where shared, its energy summed;
//  2. the gains and shifts of NoiseBandGain for the whole batch, one band per
//     lane: InverseSqrt's Newton steps on eight 64-bit lanes by vpmuldq
//     (the low word of each lane is the scalar's 32-bit value; a product's
//     high word, shifted down, is MulHigh), the leading-zero counts from the
//     exponent of a conversion to float that rounds toward zero;
//  3. each band scaled: mh(v << up, g) >> down, where up = min(e, 16) or 0
//     and down = min(-e, 31) or 0, which for e < 0 is mh(v, g) >> min(-e, 31)
//     and for e >= 0 is mh(v << min(e, 16), g), as NormalizeNoiseBand does.
// A band of energy 0 takes g = 2^16, up = 16, down = 0: a drawn band then
// stores its raw values unchanged (energy 0 means |v| < 16), a kept band
// stores nothing, and neither adds to the OR of magnitudes.
//
// The generator jumps are those of noise_subst_avx2.cpp: lane i of a band
// drawn from state s is A_(i+1) * s + C_(i+1), and the next band starts
// from A_width * s + C_width.
#include "spectral/noise_subst_avx512.h"

#include "spectral/noise_subst.h"
#include "spectral/noise_subst_avx2.h"

#if FIXAAC_HAVE_AVX512_CODE

#include <bit>

#include "simd/avx512_target.h"
FIXAAC_AVX512_BEGIN

#include "simd/avx512_ops.h"

namespace fixaac {
namespace {

constexpr int kLanes = 16;   // the widest band taken here
constexpr int kBatch = 8;    // bands per gain step: the 64-bit lanes of one register

struct Jumps16 {
    alignas(64) uint32_t A[kLanes];
    alignas(64) uint32_t C[kLanes];
};

constexpr Jumps16 MakeJumps16() {
    Jumps16 j{};
    for (int k = 1; k <= kLanes; ++k) {
        const NoiseJump s = NoiseJumpSteps(k);
        j.A[k - 1] = s.A;
        j.C[k - 1] = s.C;
    }
    return j;
}
constexpr Jumps16 kJumps16 = MakeJumps16();

// One batch: the bands' raw values and where they go, then their gains.
struct Batch {
    alignas(64) int32_t Raw[kBatch][kLanes];
    // Band i in 64-bit lane i; the gain and shifts are the low words.
    alignas(64) uint64_t Energy[kBatch];
    alignas(64) int64_t NoiseEnergy[kBatch];
    alignas(64) int64_t Gain[kBatch];
    alignas(64) int64_t Up[kBatch];
    alignas(64) int64_t Down[kBatch];
    int32_t* Dest[kBatch];
    __mmask16 Lines[kBatch];   // the band's lines
    uint32_t Kept;             // bit i: band i kept its values
};

// floor(a * b / 2^32) in the low word of every 64-bit lane, from the low
// words of a and b.
inline __m512i MulHighLow(__m512i a, __m512i b) { return _mm512_srli_epi64(_mm512_mul_epi32(a, b), 32); }

// CountLeadingZeros of the low word of every 64-bit lane (the high word 0),
// 32 for 0: the exponent of the exact conversion to double.
inline __m512i LeadingZeros64(__m512i x) {
    const __m512d f = _mm512_cvt_roundepu64_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    // Exponent 1023 + floor(log2 x) for x >= 1, 0 for x = 0.
    const __m512i lz = _mm512_sub_epi64(_mm512_set1_epi64(1054), _mm512_srli_epi64(_mm512_castpd_si512(f), 52));
    return _mm512_min_epi64(lz, _mm512_set1_epi64(32));
}

// Step 2 for bands 0 .. n - 1 of the batch, one band per 64-bit lane whose
// low word is the scalar's 32-bit value. Returns the bands of energy 0 (bit
// i for band i).
inline uint32_t BatchGains(Batch* batch, int n) {
    const __mmask8 lanes = static_cast<__mmask8>((1u << n) - 1);
    const __m512i energy = _mm512_maskz_load_epi64(lanes, batch->Energy);
    const __m512i nrg = _mm512_maskz_load_epi64(lanes, batch->NoiseEnergy);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i word = _mm512_set1_epi64(0xFFFFFFFF);
    // e = floor(noise_nrg / 4) + 5, k = noise_nrg & 3.
    __m512i e = _mm512_add_epi64(_mm512_srai_epi64(nrg, 2), _mm512_set1_epi64(5));
    const __m512i k = _mm512_and_si512(nrg, _mm512_set1_epi64(3));

    // The even shift z into [2^28, 2^30), down by 2 when z < 0.
    const __m512i z = _mm512_and_si512(_mm512_sub_epi64(LeadingZeros64(energy), _mm512_set1_epi64(2)),
                                       _mm512_set1_epi64(~1));
    const __m512i x = _mm512_srlv_epi64(_mm512_sllv_epi64(energy, _mm512_max_epi64(z, zero)),
                                        _mm512_max_epi64(_mm512_sub_epi64(zero, z), zero));

    // InverseSqrt: every value and product taken from its low word.
    __m512i y = _mm512_add_epi32(_mm512_set1_epi32(0x60000000),
                                 _mm512_slli_epi64(MulHighLow(x, _mm512_set1_epi32(-(1 << 30))), 2));
    const __m512i three = _mm512_set1_epi32(0x0C000000);
    for (int i = 0; i < 4; ++i) {
        const __m512i d = MulHighLow(y, y);
        const __m512i ex = MulHighLow(x, d);
        y = MulHighLow(y, _mm512_sub_epi32(three, _mm512_slli_epi64(ex, 2)));
        y = _mm512_slli_epi64(y, 5);
    }
    // (y >> 30) != 0 exactly when the word, unsigned, reaches 2^30.
    __m512i r = _mm512_min_epu64(_mm512_and_si512(y, word), _mm512_set1_epi64(0x3FFFFFFF));
    e = _mm512_sub_epi64(e, _mm512_sub_epi64(_mm512_set1_epi64(19), _mm512_srai_epi64(z, 1)));

    const __m512i t = _mm512_sub_epi64(LeadingZeros64(r), _mm512_set1_epi64(1));
    r = _mm512_sllv_epi64(r, t);
    e = _mm512_sub_epi64(e, _mm512_sub_epi64(t, _mm512_set1_epi64(5)));
    const __m512i quarter = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(0xF, QuarterStepGain));
    __m512i g = MulHighLow(_mm512_permutexvar_epi64(k, quarter), r);
    __m512i up = _mm512_min_epi64(_mm512_max_epi64(e, zero), _mm512_set1_epi64(16));
    __m512i down = _mm512_min_epi64(_mm512_max_epi64(_mm512_sub_epi64(zero, e), zero), _mm512_set1_epi64(31));

    const __mmask8 silent = _mm512_cmpeq_epi64_mask(energy, zero);
    g = _mm512_mask_mov_epi64(g, silent, _mm512_set1_epi64(1 << 16));
    up = _mm512_mask_mov_epi64(up, silent, _mm512_set1_epi64(16));
    down = _mm512_mask_mov_epi64(down, silent, zero);
    _mm512_store_si512(batch->Gain, g);
    _mm512_store_si512(batch->Up, up);
    _mm512_store_si512(batch->Down, down);
    return silent;
}

// Steps 2 and 3 for bands 0 .. n - 1; returns orAcc with their magnitudes.
inline __m512i FlushBatch(Batch* batch, int n, __m512i orAcc) {
    const uint32_t silent = BatchGains(batch, n);
    // A band of energy 0 adds no magnitudes; kept, it stores nothing.
    const uint32_t noStore = silent & batch->Kept;
    for (int i = 0; i < n; ++i) {
        const __mmask16 lines = batch->Lines[i];
        const __mmask16 orLanes = static_cast<__mmask16>(lines & ((silent >> i & 1) - 1));
        const __mmask16 storeLanes = static_cast<__mmask16>(lines & ((noStore >> i & 1) - 1));
        const __m512i v = _mm512_load_si512(batch->Raw[i]);
        const __m512i g = _mm512_set1_epi32(static_cast<int32_t>(batch->Gain[i]));
        const __m512i x = _mm512_sllv_epi32(v, _mm512_set1_epi32(static_cast<int32_t>(batch->Up[i])));
        // MulHigh16 with g in every word: the odd lanes need no shift of g.
        const __m512i even = _mm512_mul_epi32(x, g);
        const __m512i odd = _mm512_mul_epi32(_mm512_srli_epi64(x, 32), g);
        const __m512i p = _mm512_mask_shuffle_epi32(odd, kEven, even, _MM_PERM_DDBB);
        const __m512i out = _mm512_srav_epi32(p, _mm512_set1_epi32(static_cast<int32_t>(batch->Down[i])));
        _mm512_mask_storeu_epi32(batch->Dest[i], storeLanes, out);
        orAcc = _mm512_mask_or_epi32(orAcc, orLanes, orAcc, _mm512_abs_epi32(out));
    }
    return orAcc;
}

// True when every nonempty noise band is at most 16 lines, starts at or
// after the previous one's end and at or after b[0], and the last ends
// within a window step (or the group has one window).
inline bool FitsBatches(const NoiseGroupBands& group) {
    const int16_t* b = group.Offsets;
    int end = b[0];
    for (uint64_t left = group.Noise; left != 0; left &= left - 1) {
        const int sfb = std::countr_zero(left);
        const int lo = b[sfb], hi = b[sfb + 1];
        if (hi <= lo) continue;
        if (hi - lo > kLanes || lo < end) return false;
        end = hi;
    }
    return group.Windows <= 1 || end - b[0] <= group.WindowStep;
}

}  // namespace

uint32_t NoiseGroupAvx512(const NoiseGroupBands& group, int32_t* seed) {
    if (!FitsBatches(group)) return NoiseGroupAvx2(group, seed);
    const int16_t* b = group.Offsets;
    const int16_t* noiseEnergies = group.Energies;
    const uint64_t keptBands = group.Kept, sharedBands = group.Shared, noiseBands = group.Noise;
    const int windows = group.Windows, windowStep = group.WindowStep;
    const __m512i jumpA = _mm512_load_si512(kJumps16.A);
    const __m512i jumpC = _mm512_load_si512(kJumps16.C);
    Batch batch;
    int n = 0;
    __m512i orAcc = _mm512_setzero_si512();
    uint32_t s = static_cast<uint32_t>(*seed);
    batch.Kept = 0;
    for (int w = 0; w < windows; ++w) {
        int32_t* window = group.Row + w * windowStep;
        int32_t* shareWindow = group.Share + w * windowStep;
        for (uint64_t left = noiseBands; left != 0; left &= left - 1) {
            const int sfb = std::countr_zero(left);
            const int width = b[sfb + 1] - b[sfb];
            if (width <= 0) continue;
            const int offset = b[sfb] - b[0];
            const __mmask16 lines = static_cast<__mmask16>((1u << width) - 1);
            const uint32_t kept = static_cast<uint32_t>(keptBands >> sfb) & 1;
            const __mmask16 keptLines = static_cast<__mmask16>(lines & (0u - kept));
            const __mmask16 sharedLines = static_cast<__mmask16>(lines & (0u - (static_cast<uint32_t>(sharedBands >> sfb) & 1)));
            int32_t* dest = window + offset;
            const __m512i states = _mm512_add_epi32(
                _mm512_mullo_epi32(_mm512_set1_epi32(static_cast<int32_t>(s)), jumpA), jumpC);
            const __m512i drawn = _mm512_maskz_mov_epi32(lines & ~keptLines, _mm512_srai_epi32(states, 16));
            const __m512i v = _mm512_mask_loadu_epi32(drawn, keptLines, dest);
            const uint32_t next = kJumps16.A[width - 1] * s + kJumps16.C[width - 1];
            s = kept != 0 ? s : next;
            _mm512_mask_storeu_epi32(shareWindow + offset, sharedLines, v);
            const uint32_t energy = static_cast<uint32_t>(
                _mm512_reduce_add_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(v, v), 8)));
            _mm512_store_si512(batch.Raw[n], v);
            batch.Energy[n] = energy;
            batch.NoiseEnergy[n] = noiseEnergies[sfb];
            batch.Dest[n] = dest;
            batch.Lines[n] = lines;
            batch.Kept |= kept << n;
            if (++n == kBatch) {
                orAcc = FlushBatch(&batch, n, orAcc);
                n = 0;
                batch.Kept = 0;
            }
        }
    }
    if (n != 0) orAcc = FlushBatch(&batch, n, orAcc);
    *seed = static_cast<int32_t>(s);
    return static_cast<uint32_t>(_mm512_reduce_or_epi32(orAcc));
}

}  // namespace fixaac

FIXAAC_AVX512_END

#else  // !FIXAAC_HAVE_AVX512_CODE

namespace fixaac {

uint32_t NoiseGroupAvx512(const NoiseGroupBands& group, int32_t* seed) { return NoiseGroupAvx2(group, seed); }

}  // namespace fixaac

#endif  // FIXAAC_HAVE_AVX512_CODE

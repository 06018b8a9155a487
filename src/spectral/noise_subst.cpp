// Perceptual noise substitution. One generator state (NoiseSeed) serves all
// channels and carries over from frame to frame.
#include "spectral/noise_subst.h"

#include "bitstream/fixed_point.h"
#include "spectral/band_layout.h"
#include "spectral/inverse_quant.h"
#include "spectral/noise_subst_avx2.h"

namespace fixaac {

int32_t NoiseRandomNext(int32_t* seed) {
    const uint32_t next = static_cast<uint32_t>(*seed) * 1664525u + 1013904223u;
    *seed = static_cast<int32_t>(next);
    return *seed;
}

void FillNoiseBand(int32_t* coefficients, int32_t* seed, int count) {
    for (int i = 0; i < count; ++i) coefficients[i] = NoiseRandomNext(seed) >> 16;
}

void ShareNoiseBand(const int32_t* source, int32_t* destination, int count) {
    for (int i = 0; i < count; ++i) destination[i] = source[i];
}

uint32_t NormalizeNoiseBand(int32_t* coefficients, int count, int16_t noiseEnergy) {
    // Energy / 256. Raw values are at most 2^15 in magnitude, so each term is
    // at most 2^22 and a band narrower than 128 lines stays below 2^29. The
    // unsigned arithmetic only matters for inputs outside that domain.
    uint32_t energy = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t v = static_cast<uint32_t>(coefficients[i]);
        energy += static_cast<uint32_t>(static_cast<int32_t>(v * v) >> 8);
    }
    if (energy == 0) return 0;

    int32_t g = 0;
    int e = 0;
    NoiseBandGain(energy, noiseEnergy, &g, &e);

    uint32_t magnitudeOr = 0;
    if (e < 0) {
        const int s = -e < 31 ? -e : 31;
        for (int i = 0; i < count; ++i) {
            const int32_t v = MulHigh(coefficients[i], g) >> s;
            coefficients[i] = v;
            magnitudeOr |= static_cast<uint32_t>(AbsInt32(v));
        }
    } else {
        // Capped at 16 so that a 16-bit raw value cannot overflow.
        const int s = e < 16 ? e : 16;
        for (int i = 0; i < count; ++i) {
            const int32_t v = MulHigh(ShlWrap(coefficients[i], s), g);
            coefficients[i] = v;
            magnitudeOr |= static_cast<uint32_t>(AbsInt32(v));
        }
    }
    return magnitudeOr;
}

namespace {

// The portable twin of NoiseBandAvx2 (noise_subst_avx2.h).
uint32_t NoiseBand(int32_t* coefficients, int32_t* share, int32_t* seed, int count, int16_t noiseEnergy) {
    if (seed != nullptr) FillNoiseBand(coefficients, seed, count);
    if (share != nullptr) ShareNoiseBand(coefficients, share, count);
    return NormalizeNoiseBand(coefficients, count, noiseEnergy);
}

}  // namespace

int ApplyNoiseSubstitution(AacDecHandle* handle, int ch) {
    if (handle == nullptr || handle->Core == nullptr) return -1;
    if (ch < 0 || ch > 1) return -1;
    CoreState* core = handle->Core;
    if (core->NoisePresent[ch] == 0) return 0;
    BandLayout layout;
    if (!SelectBandLayout(core, ChannelIcs(core, ch), &layout) || !LayoutFitsRow(layout)) {
        return -1;
    }
    const bool pair = handle->ElementId == ID_CPE && core->CommonWindow == 1;
    const int other = 1 - ch;
    const int16_t* b = layout.Offsets;
    const int maxSfb = layout.MaxSfb;
    int32_t* row = core->SpecCoef[ch];

    // The AVX2 twins give the same bits (noise_subst_avx2.h).
    const bool avx2 = UseAvx2(core->SimdLevel);
    uint32_t (*const noiseBand)(int32_t*, int32_t*, int32_t*, int, int16_t) =
        avx2 ? NoiseBandAvx2 : NoiseBand;

    uint32_t magnitudeOr = 0;
    int position = 0;   // start of the current window
    for (int g = 0; g < layout.Groups; ++g) {
        const int groupEntry = g * maxSfb;
        // The group's noise bands once, for all of its windows (groups x
        // max_sfb <= kMaxBandEntries, so maxSfb fits when there is a group).
        uint8_t noiseBands[kMaxBandEntries];
        int noiseCount = 0;
        for (int sfb = 0; sfb < maxSfb; ++sfb) {
            if (core->SectionCodebook[ch][groupEntry + sfb] == NOISE_HCB && b[sfb + 1] - b[sfb] > 0) {
                noiseBands[noiseCount++] = static_cast<uint8_t>(sfb);
            }
        }
        for (int w = 0; w < layout.GroupLength[g]; ++w) {
            for (int i = 0; i < noiseCount; ++i) {
                const int sfb = noiseBands[i];
                const int width = b[sfb + 1] - b[sfb];
                const int j = groupEntry + sfb;
                const int msBit = j;   // flag index of ms_used[g][sfb]
                // The widths before the band add up to b[sfb] - b[0].
                const int offset = position + (b[sfb] - b[0]);
                int32_t* band = row + offset;
                const bool otherNoise = pair && core->SectionCodebook[other][j] == NOISE_HCB;
                int32_t* share = nullptr;
                int32_t* seed = &core->NoiseSeed;
                if (ch == 0) {
                    if (otherNoise) share = core->SpecCoef[1] + offset;
                } else {
                    const int m = (core->MsUsed[msBit >> 3] >> (msBit & 7)) & 1;
                    const bool correlated =
                        otherNoise && (core->MsMaskPresent == 2 || (core->MsMaskPresent == 1 && m == 1));
                    // Correlated noise keeps the raw values channel 0 shared.
                    if (correlated) seed = nullptr;
                }
                magnitudeOr |= noiseBand(band, share, seed, width, core->ScaleFactor[ch][j]);
            }
            // The walk over all bands ends at b[maxSfb] - b[0], then moves on
            // to the next window.
            position += (b[maxSfb] - b[0]) + layout.WindowLength - b[maxSfb];
        }
    }
    if (GuardBits(magnitudeOr) < core->Headroom[ch]) core->Headroom[ch] = GuardBits(magnitudeOr);
    return 0;
}

}  // namespace fixaac

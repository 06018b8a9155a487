// Inverse quantization of one channel, band by band, without division or
// floating point. Coefficient words carry 5 fraction bits (x_rescal * 32).
#include "spectral/inverse_quant.h"

#include "bitstream/fixed_point.h"
#include "spectral/band_layout.h"
#include "spectral/inverse_quant_avx2.h"
#include "spectral/inverse_quant_avx512.h"
#include "spectral/joint_stereo_avx2.h"

namespace fixaac {

namespace {

constexpr int32_t kMaxMagnitude = 0x7FFFFFFF;
constexpr uint32_t kMaxPolyMagnitude = 16383;   // a << 17 must stay below 2^31
constexpr int32_t kInvSqrt2Q31 = 0x5A82799A;

// v (non-negative) shifted left by min(shift, 31), saturated at 2^31 - 1.
inline int32_t SaturatingShiftLeft(int32_t v, int shift) {
    const int s = shift < 31 ? shift : 31;
    if (v > (kMaxMagnitude >> s)) return kMaxMagnitude;
    return ShlWrap(v, s);
}

// v (non-negative) shifted by r: right for r > 0 (at most 31), else left
// with saturation.
inline int32_t ApplyShift(int32_t v, int r) {
    if (r > 0) return v >> (r < 31 ? r : 31);
    return SaturatingShiftLeft(v, -r);
}

// a^(4/3) * 2^(k/4) for 64 <= a <= 16383, before the final shift of
// 24 - e - FourThirdsOctaveShift[n]. Returns y and sets *octaveShift.
inline int32_t FourThirdsLarge(uint32_t a, int k, int* octaveShift) {
    // Normalise a into a Q31 fraction x in [0.5, 1): a = x * 2^(14 - n).
    int32_t x = static_cast<int32_t>(a << 17);
    int n = 0;
    if (x < 0x08000000) { x = ShlWrap(x, 4); n += 4; }
    if (x < 0x20000000) { x = ShlWrap(x, 2); n += 2; }
    if (x < 0x40000000) { x = ShlWrap(x, 1); n += 1; }
    const int32_t* c = x < kInvSqrt2Q31 ? FourThirdsPolyA : FourThirdsPolyB;
    int32_t y = c[0];
    for (int i = 1; i <= 4; ++i) y = AddWrap(MulHigh(y, x), c[i]);   // x^(4/3), Q29
    y = MulHigh(y, FourThirdsOctaveGain[n]);   // Q28
    y = ShlWrap(y, 3);                         // Q31, below 2^31 for a <= 16383
    y = MulHigh(y, QuarterStepGain[k]);        // Q29
    *octaveShift = FourThirdsOctaveShift[n];
    return y;
}

}  // namespace

uint32_t InverseQuantizeBand(int32_t* coefficients, int count, int16_t sf) {
    if (count <= 0) return 0;
    const int s0 = sf - 100;
    const int k = s0 & 3;
    const int e = (s0 >> 2) + 5;   // floor((sf - 100) / 4) plus 5 fraction bits

    // |q| = 0..3 come straight from the Q28 row, shifted once per band.
    int32_t small[4] = {0, 0, 0, 0};
    const int r0 = 28 - e;
    if (r0 <= 31) {
        for (int x = 1; x < 4; ++x) small[x] = ApplyShift(FourThirdsSmall[k][x], r0);
    }

    uint32_t magnitudeOr = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t q = coefficients[i];
        const uint32_t a = q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q);
        int32_t y;
        if (a < 4) {
            y = small[a];
        } else if (a < 16) {
            y = ApplyShift(FourThirdsSmall[k][a], 25 - e);                     // Q25
        } else if (a < 64) {
            y = ApplyShift(MulHigh(FourThirdsMid[a - 16], QuarterStepGain[k]), 21 - e);  // Q21
        } else if (a <= kMaxPolyMagnitude) {
            int octaveShift = 0;
            const int32_t v = FourThirdsLarge(a, k, &octaveShift);            // Q29
            y = ApplyShift(v, 24 - e - octaveShift);
        } else {
            // Only a damaged escape reaches here; the normalisation does not
            // cover it, so the magnitude saturates.
            y = kMaxMagnitude;
        }
        magnitudeOr |= static_cast<uint32_t>(y);
        coefficients[i] = q < 0 ? -y : y;
    }
    return magnitudeOr;
}

uint32_t InverseQuantizeWindow(int32_t* window, const int16_t* offsets, int bands,
                               const uint8_t* codebooks, const int16_t* scaleFactors,
                               uint32_t* codebooksSeen) {
    uint32_t magnitudeOr = 0;
    uint32_t seen = 0;
    for (int sfb = 0; sfb < bands; ++sfb) {
        const int cb = codebooks[sfb];
        if (cb > ESC_HCB) {
            seen |= 1u << cb;
            continue;
        }
        magnitudeOr |= InverseQuantizeBand(window + offsets[sfb], offsets[sfb + 1] - offsets[sfb],
                                           scaleFactors[sfb]);
    }
    *codebooksSeen = seen;
    return magnitudeOr;
}

uint32_t InverseQuantizeWindowMidSide(int32_t* right, int32_t* left, const int16_t* offsets, int bands,
                                      const uint8_t* codebooks, const int16_t* scaleFactors,
                                      uint64_t midSideBands, uint32_t* leftOr, uint32_t* rightOr,
                                      uint32_t* codebooksSeen) {
    const uint32_t magnitudeOr = InverseQuantizeWindow(right, offsets, bands, codebooks, scaleFactors, codebooksSeen);
    for (int sfb = 0; sfb < bands; ++sfb) {
        const int cb = codebooks[sfb];
        const int width = offsets[sfb + 1] - offsets[sfb];
        if (((midSideBands >> sfb) & 1) == 0 || cb >= NOISE_HCB || width <= 0) continue;
        MidSideLines(left + offsets[sfb], right + offsets[sfb], width, leftOr, rightOr);
    }
    return magnitudeOr;
}

int InverseQuantizeChannel(AacDecHandle* handle, int ch) {
    return InverseQuantizeChannel(handle, ch, nullptr);
}

int InverseQuantizeChannel(AacDecHandle* handle, int ch, bool* midSideDone) {
    if (midSideDone != nullptr) *midSideDone = false;
    if (handle == nullptr || handle->Core == nullptr) return AAC_ERR_NULL;
    if (ch < 0 || ch > 1) return AAC_ERR_ELEMENT;
    CoreState* core = handle->Core;
    BandLayout layout;
    if (!SelectBandLayout(core, ChannelIcs(core, ch), &layout)) return AAC_ERR_ELEMENT;
    const int16_t* b = layout.Offsets;
    const int maxSfb = layout.MaxSfb;

    core->IntensityPresent[ch] = 0;
    core->NoisePresent[ch] = 0;
    uint32_t magnitudeOr = 0;
    int32_t* row = core->SpecCoef[ch];
    int position = 0;
    const uint8_t* codebooks = core->SectionCodebook[ch];
    const int16_t* scaleFactors = core->ScaleFactor[ch];

    if (layout.WindowLength == kChannelWords && layout.Groups == 1 && layout.GroupLength[0] == 1 &&
        maxSfb <= NumSwbLong[core->SampleRateIndex]) {
        // One long window within the rate's own bands: the offsets increase
        // up to at most 1024, so no band leaves the row.
        uint32_t seen = 0;
        // The right channel of a pair with M/S bands is summed with the left
        // one as it is converted, which saves ApplyJointStereo a pass over
        // both rows. At most 51 bands: their flags fit in one word.
        const int msMask = core->MsMaskPresent;
        const bool midSide = midSideDone != nullptr && ch == 1 && handle->ElementId == ID_CPE &&
                             core->CommonWindow == 1 && (msMask == 1 || msMask == 2);
        uint32_t leftOr = 0;
        uint32_t rightOr = 0;
        if (midSide) {
            uint64_t bands = ~uint64_t{0};
            if (msMask == 1) {
                bands = 0;
                for (int k = 0; k < 8; ++k) bands |= uint64_t{core->MsUsed[k]} << (8 * k);
            }
            auto* const window = UseAvx512(core->SimdLevel) ? InverseQuantizeWindowMidSideAvx512
                                 : UseAvx2(core->SimdLevel) ? InverseQuantizeWindowMidSideAvx2
                                                            : InverseQuantizeWindowMidSide;
            magnitudeOr = window(row, core->SpecCoef[0], b, maxSfb, codebooks, scaleFactors, bands, &leftOr,
                                 &rightOr, &seen);
        } else {
            auto* const window = UseAvx512(core->SimdLevel) ? InverseQuantizeWindowAvx512
                                 : UseAvx2(core->SimdLevel) ? InverseQuantizeWindowAvx2
                                                            : InverseQuantizeWindow;
            magnitudeOr = window(row, b, maxSfb, codebooks, scaleFactors, &seen);
        }
        core->NoisePresent[ch] = (seen >> NOISE_HCB) & 1;
        core->IntensityPresent[ch] = ((seen >> INTENSITY_HCB2) | (seen >> INTENSITY_HCB)) & 1;
        handle->PnsActive |= core->NoisePresent[ch];
        core->Headroom[ch] = GuardBits(magnitudeOr);
        if (midSide) {
            // As ApplyJointStereo lowers them for the values it writes.
            if (GuardBits(leftOr) < core->Headroom[0]) core->Headroom[0] = GuardBits(leftOr);
            if (GuardBits(rightOr) < core->Headroom[1]) core->Headroom[1] = GuardBits(rightOr);
            *midSideDone = true;
        }
        return 0;
    }
    // The AVX2 twin gives the same bits (inverse_quant_avx2.h).
    uint32_t (*const quantizeBand)(int32_t*, int, int16_t) =
        UseAvx2(core->SimdLevel) ? InverseQuantizeBandAvx2 : InverseQuantizeBand;

    for (int g = 0; g < layout.Groups; ++g) {
        for (int w = 0; w < layout.GroupLength[g]; ++w) {
            for (int sfb = 0; sfb < maxSfb; ++sfb) {
                // Negative only for bands past the rate's own table.
                const int width = b[sfb + 1] - b[sfb];
                const int cb = codebooks[sfb];
                if (cb <= ESC_HCB) {
                    if (position + width > kChannelWords) return AAC_ERR_ELEMENT;
                    if (width > 0) {
                        magnitudeOr |= quantizeBand(row + position, width, scaleFactors[sfb]);
                    }
                } else if (cb == NOISE_HCB) {
                    core->NoisePresent[ch] = 1;
                } else if (cb == INTENSITY_HCB2 || cb == INTENSITY_HCB) {
                    core->IntensityPresent[ch] = 1;
                }
                position += width;   // now the window start plus b[sfb + 1]
            }
            position += layout.WindowLength - b[maxSfb];
        }
        codebooks += maxSfb;
        scaleFactors += maxSfb;
    }

    handle->PnsActive |= core->NoisePresent[ch];
    core->Headroom[ch] = GuardBits(magnitudeOr);
    return 0;
}

}  // namespace fixaac

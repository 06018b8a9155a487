// Joint stereo: M/S sum and difference and intensity stereo, in place on the
// two rows of a channel pair (coefficients with 5 fraction bits).
#include "spectral/joint_stereo.h"

#include "bitstream/fixed_point.h"
#include "spectral/band_layout.h"
#include "spectral/joint_stereo_avx2.h"

namespace fixaac {

const int32_t IntensityScale[2][4] = {
    {-1073741824, -1276901417, -1518500250, -1805811301},
    {1073741824, 1276901417, 1518500250, 1805811301},
};

namespace {

// x >> 1 pairs summed can reach 2^31 - 2 in magnitude; clip to the 31-bit
// signed range, then double.
inline int32_t SaturateHalvedThenDouble(int32_t x) {
    if ((x >> 31) != (x >> 30)) x = (x >> 31) ^ 0x3FFFFFFF;
    return ShlWrap(x, 1);
}

// left * 2^(-is_position/4) with sign: scale is Q30, so the product is
// scaled back by 2^(shift) with shift = (i >> 2) + 2, saturating.
inline int32_t IntensityLine(int32_t left, int32_t scale, int shift) {
    int32_t v = MulHigh(left, scale);
    if (shift > 0) {
        const int s = shift < 30 ? shift : 30;
        if ((v >> 31) != (v >> (31 - s))) v = (v >> 31) ^ ((int32_t{1} << (31 - s)) - 1);
        return ShlWrap(v, s);
    }
    const int s = -shift < 31 ? -shift : 31;
    return v >> s;
}

}  // namespace

void MidSideLines(int32_t* l, int32_t* r, int n, uint32_t* leftOr, uint32_t* rightOr) {
    // The magnitude bits collect in locals: the rows' stores could alias
    // *leftOr and *rightOr, which would keep them in memory.
    uint32_t lo = 0;
    uint32_t ro = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t lv = l[k];
        const int32_t rv = r[k];
        int32_t s;
        int32_t d;
        if ((static_cast<uint32_t>(AbsInt32(lv) | AbsInt32(rv)) & 0xC0000000u) != 0) {
            // Halves are below 2^30 in magnitude: the sum and
            // difference fit in 32 bits before the clip.
            s = SaturateHalvedThenDouble((lv >> 1) + (rv >> 1));
            d = SaturateHalvedThenDouble((lv >> 1) - (rv >> 1));
        } else {
            s = lv + rv;   // both below 2^30 in magnitude
            d = lv - rv;
        }
        l[k] = s;
        r[k] = d;
        lo |= static_cast<uint32_t>(AbsInt32(s));
        ro |= static_cast<uint32_t>(AbsInt32(d));
    }
    *leftOr |= lo;
    *rightOr |= ro;
}

void IntensityLines(const int32_t* l, int32_t* r, int n, int32_t scale, int shift, uint32_t* rightOr) {
    uint32_t ro = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t v = IntensityLine(l[k], scale, shift);
        r[k] = v;
        ro |= static_cast<uint32_t>(AbsInt32(v));
    }
    *rightOr |= ro;
}

namespace {

// JointStereoWindow over the windows of one group (windows of windowLength
// words from left and right on), which share their bands' flags, codebooks
// and scale factors; withMidSide false leaves out the M/S bands (the
// intensity bands still read their ms_used flags).
void StereoGroup(int32_t* left, int32_t* right, int windows, int windowLength, const int16_t* bandOffsets,
                 int msMaskPresent, const uint8_t* msByte, int msBit, int maxSfb, const uint8_t* rightCodebooks,
                 const int16_t* rightScaleFactors, int32_t* headroom, int32_t simdLevel, bool withMidSide) {
    // The AVX2 twins give the same bits (joint_stereo_avx2.h).
    void (*const midSide)(int32_t*, int32_t*, int, uint32_t*, uint32_t*) =
        UseAvx2(simdLevel) ? MidSideLinesAvx2 : MidSideLines;
    void (*const intensityLines)(const int32_t*, int32_t*, int, int32_t, int, uint32_t*) =
        UseAvx2(simdLevel) ? IntensityLinesAvx2 : IntensityLines;
    uint32_t leftOr = 0;
    uint32_t rightOr = 0;
    // Bands in chunks of 63: a bit mask of the M/S bands and one of the
    // intensity bands, built without a branch on the band's kind, once for
    // all windows of the group; then in each window each run of consecutive
    // M/S bands is summed by one call, and each intensity band is scaled.
    // Band sfb starts bandOffsets[sfb] - bandOffsets[0] into the window (the
    // sum of the signed widths before it; the band tables keep every band
    // inside its window, so the windows do not touch each other's lines).
    const int origin = bandOffsets[0];
    for (int base = 0; base < maxSfb; base += 63) {
        const int count = maxSfb - base < 63 ? maxSfb - base : 63;
        uint64_t msBands = 0;
        uint64_t intensityBands = 0;
        for (int j = 0; j < count; ++j) {
            const int sfb = base + j;
            const int bit = msBit + sfb;
            // ms_used is only read under ms_mask_present 1.
            const uint64_t m =
                msMaskPresent == 2 ? 1 : (msMaskPresent == 1 ? (msByte[bit >> 3] >> (bit & 7)) & 1 : 0);
            const int cb = rightCodebooks[sfb];
            const uint64_t live = bandOffsets[sfb + 1] > bandOffsets[sfb];
            const uint64_t intensity = (cb == INTENSITY_HCB2) | (cb == INTENSITY_HCB);
            const uint64_t other = intensity | (cb == NOISE_HCB);
            msBands |= (m & live & (other ^ 1)) << j;
            intensityBands |= (live & intensity) << j;
        }
        if (!withMidSide) msBands = 0;
        for (int w = 0; w < windows; ++w) {
            int32_t* const windowLeft = left + w * windowLength;
            int32_t* const windowRight = right + w * windowLength;
            uint64_t ms = msBands;
            uint64_t is = intensityBands;
            // In band order: where the bands overlap (a band of negative width
            // moves back) the order decides what an intensity band reads.
            while ((ms | is) != 0) {
                const int first = __builtin_ctzll(ms | is);
                const int sfb = base + first;
                const int position = bandOffsets[sfb] - origin;
                if ((ms >> first) & 1) {
                    // The run of M/S bands first .. last - 1 (the top bit of a
                    // chunk is never set, so a zero follows every run).
                    const int last = first + __builtin_ctzll(~(ms >> first));
                    midSide(windowLeft + position, windowRight + position,
                            bandOffsets[base + last] - bandOffsets[sfb], &leftOr, &rightOr);
                    ms &= ms + (uint64_t{1} << first);   // clears that run
                    continue;
                }
                is &= is - 1;
                const int width = bandOffsets[sfb + 1] - bandOffsets[sfb];
                int cb = rightCodebooks[sfb];
                const int bit = msBit + sfb;
                if (msMaskPresent == 1 && ((msByte[bit >> 3] >> (bit & 7)) & 1) == 1) cb ^= 1;
                const int p = cb & 1;
                const int i = -rightScaleFactors[sfb];   // -is_position
                const int32_t scale = IntensityScale[p][i & 3];
                intensityLines(windowLeft + position, windowRight + position, width, scale, (i >> 2) + 2, &rightOr);
            }
        }
    }
    if (GuardBits(leftOr) < headroom[0]) headroom[0] = GuardBits(leftOr);
    if (GuardBits(rightOr) < headroom[1]) headroom[1] = GuardBits(rightOr);
}

}  // namespace

void JointStereoWindow(int32_t* left, int32_t* right, const int16_t* bandOffsets,
                       int msMaskPresent, const uint8_t* msByte, int msBit, int maxSfb,
                       const uint8_t* rightCodebooks, const int16_t* rightScaleFactors,
                       int32_t* headroom, int32_t simdLevel) {
    StereoGroup(left, right, 1, 0, bandOffsets, msMaskPresent, msByte, msBit, maxSfb, rightCodebooks,
                rightScaleFactors, headroom, simdLevel, true);
}

int ApplyJointStereo(AacDecHandle* handle) {
    return ApplyJointStereoAfter(handle, false);
}

int ApplyJointStereoAfter(AacDecHandle* handle, bool midSideDone) {
    if (handle == nullptr || handle->Core == nullptr) return -1;
    CoreState* core = handle->Core;
    if (core->CommonWindow != 1 || handle->ElementId != ID_CPE) return 0;
    if ((midSideDone || core->MsMaskPresent == 0) && core->IntensityPresent[1] == 0) return 0;
    BandLayout layout;
    if (!SelectBandLayout(core, &core->Ics[0], &layout) || !LayoutFitsRow(layout)) return -1;

    const uint8_t* msByte = core->MsUsed;
    int msBit = 0;
    int position = 0;
    for (int g = 0; g < layout.Groups; ++g) {
        const int entry = g * layout.MaxSfb;
        const int windows = layout.GroupLength[g];
        StereoGroup(core->SpecCoef[0] + position, core->SpecCoef[1] + position, windows, layout.WindowLength,
                    layout.Offsets, core->MsMaskPresent, msByte, msBit, layout.MaxSfb,
                    core->SectionCodebook[1] + entry, core->ScaleFactor[1] + entry, core->Headroom,
                    core->SimdLevel, !midSideDone);
        position += windows * layout.WindowLength;
        const int bit = msBit + layout.MaxSfb;
        msByte += bit >> 3;
        msBit = bit & 7;
    }
    return 0;
}

}  // namespace fixaac

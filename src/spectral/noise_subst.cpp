// Perceptual noise substitution. One generator state (NoiseSeed) serves all
// channels and carries over from frame to frame.
#include "spectral/noise_subst.h"

#include <bit>
#include <cstring>

#include "bitstream/fixed_point.h"
#include "spectral/band_layout.h"
#include "spectral/inverse_quant.h"
#include "spectral/noise_subst_avx2.h"
#include "spectral/noise_subst_avx512.h"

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

// Eight bytes as a word with byte k in bits 8k .. 8k + 7 on every host.
inline uint64_t LoadBytesLe(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// Bit k set when byte k of w equals value, without carries between bytes.
inline uint32_t ByteEqualBits(uint64_t w, uint8_t value) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t y = w ^ (0x0101010101010101ull * value);
    // High bit of each byte: set when that byte of y is nonzero.
    const uint64_t nonzero = ((y & kLow7) + kLow7) | y;
    const uint64_t zero = (~nonzero >> 7) & 0x0101010101010101ull;
    // Byte k's bit to bit 56 + k: the partial products never overlap.
    return static_cast<uint32_t>((zero * 0x0102040810204080ull) >> 56);
}

}  // namespace

void NoiseEntryFlags(const uint8_t* codebooks, int entries, uint64_t flags[2]) {
    flags[0] = 0;
    flags[1] = 0;
    if (entries <= 0) return;
    if (entries > kMaxBandEntries) entries = kMaxBandEntries;
    // Whole words up to the one holding the last entry: within the row's
    // 120 = 15 x 8 bytes.
    const int words = (entries + 7) >> 3;
    for (int k = 0; k < words; ++k) {
        const uint64_t bits = ByteEqualBits(LoadBytesLe(codebooks + 8 * k), NOISE_HCB);
        flags[k >> 3] |= bits << ((8 * k) & 63);
    }
    // Entries past the count are stale bytes of earlier frames.
    if (entries < 64) {
        flags[0] &= (uint64_t{1} << entries) - 1;
        flags[1] = 0;
    } else if (entries < 128) {
        flags[1] &= (uint64_t{1} << (entries - 64)) - 1;
    }
}

uint32_t NoiseGroup(const NoiseGroupBands& group, int32_t* seed) {
    const int16_t* b = group.Offsets;
    uint32_t magnitudeOr = 0;
    for (int w = 0; w < group.Windows; ++w) {
        int32_t* window = group.Row + w * group.WindowStep;
        for (uint64_t left = group.Noise; left != 0; left &= left - 1) {
            const int sfb = std::countr_zero(left);
            const int width = b[sfb + 1] - b[sfb];
            if (width <= 0) continue;
            const uint64_t bit = uint64_t{1} << sfb;
            // The widths before the band add up to b[sfb] - b[0].
            const int offset = b[sfb] - b[0];
            int32_t* band = window + offset;
            if ((group.Kept & bit) == 0) FillNoiseBand(band, seed, width);
            if ((group.Shared & bit) != 0) ShareNoiseBand(band, group.Share + w * group.WindowStep + offset, width);
            magnitudeOr |= NormalizeNoiseBand(band, width, group.Energies[sfb]);
        }
    }
    return magnitudeOr;
}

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

    // The vector twins give the same bits (noise_subst_avx2.h, noise_subst_avx512.h).
    const bool avx2 = UseAvx2(core->SimdLevel);
    uint32_t (*const noiseGroup)(const NoiseGroupBands&, int32_t*) =
        UseAvx512(core->SimdLevel) ? NoiseGroupAvx512 : avx2 ? NoiseGroupAvx2 : NoiseGroup;
    void (*const entryFlags)(const uint8_t*, int, uint64_t*) = avx2 ? NoiseEntryFlagsAvx2 : NoiseEntryFlags;

    // The noise bands of both channels and the ms_used flags as bit masks,
    // one bit per entry g * max_sfb + sfb: no scan with a branch per band.
    const int entries = layout.Groups * maxSfb;
    uint64_t own[2], others[2] = {0, 0}, ms[2] = {0, 0};
    entryFlags(core->SectionCodebook[ch], entries, own);
    if (pair) {
        entryFlags(core->SectionCodebook[other], entries, others);
        if (ch == 1) {
            if (core->MsMaskPresent == 2) {
                ms[0] = ms[1] = ~uint64_t{0};
            } else if (core->MsMaskPresent == 1) {
                ms[0] = LoadBytesLe(core->MsUsed);
                ms[1] = LoadBytesLe(core->MsUsed + 8);
            }
        }
    }

    // The walk over all bands ends at b[maxSfb] - b[0], then moves on to the
    // next window.
    const int windowStep = (b[maxSfb] - b[0]) + layout.WindowLength - b[maxSfb];
    uint32_t magnitudeOr = 0;
    int position = 0;   // start of the current window
    for (int g = 0; g < layout.Groups; ++g) {
        const int groupEntry = g * maxSfb;
        // groups x max_sfb <= kMaxBandEntries and max_sfb < 64 (at most 51
        // long bands), so the run fits the flags.
        const uint64_t noise = FlagRun(own, groupEntry, maxSfb);
        if (noise == 0) {
            position += layout.GroupLength[g] * windowStep;
            continue;
        }
        // Channel 0 shares its raw values where channel 1 has noise too;
        // channel 1 keeps them where that noise is correlated.
        const uint64_t both = noise & FlagRun(others, groupEntry, maxSfb);
        NoiseGroupBands bands;
        bands.Row = row + position;
        bands.Share = core->SpecCoef[1] + position;
        bands.Offsets = b;
        bands.Energies = core->ScaleFactor[ch] + groupEntry;
        bands.WindowStep = windowStep;
        bands.Windows = layout.GroupLength[g];
        bands.Noise = noise;
        bands.Shared = ch == 0 ? both : 0;
        bands.Kept = ch == 1 ? both & FlagRun(ms, groupEntry, maxSfb) : 0;
        magnitudeOr |= noiseGroup(bands, &core->NoiseSeed);
        position += layout.GroupLength[g] * windowStep;
    }
    if (GuardBits(magnitudeOr) < core->Headroom[ch]) core->Headroom[ch] = GuardBits(magnitudeOr);
    return 0;
}

}  // namespace fixaac

// Perceptual noise substitution: NOISE_HCB bands filled with pseudo-random
// values scaled to the band's transmitted energy.
#ifndef FIXAAC_SPECTRAL_NOISE_SUBST_H
#define FIXAAC_SPECTRAL_NOISE_SUBST_H

#include <cstdint>

#include "bitstream/fixed_point.h"
#include "spectral/inverse_quant.h"
#include "state/decoder_state.h"

namespace fixaac {

// Fills the noise bands of element channel ch (0 or 1) of SpecCoef in the
// coefficient format (5 fraction bits), advancing NoiseSeed per raw value
// drawn and lowering Headroom[ch]. For channel 0 of a pair with a common
// window, also copies the raw noise into the bands of row 1 that are noise
// as well (channel 1 keeps them where ms_used says the noise is correlated).
// Nothing happens when NoisePresent[ch] is 0. Returns 0, or -1 without
// handle or CoreState, or when the side information would take the walk
// outside the band tables or the row.
int ApplyNoiseSubstitution(AacDecHandle* handle, int ch);

// Bit i (of word i >> 6) set when codebooks[i] == NOISE_HCB, for i < entries
// (0 <= entries <= kMaxBandEntries, the length of a SectionCodebook row);
// every bit at or past entries is 0.
void NoiseEntryFlags(const uint8_t* codebooks, int entries, uint64_t flags[2]);

// Bits first .. first + count - 1 of a 128-bit flag array (bit i in word
// i >> 6) as bits 0 .. count - 1; 0 <= first, count <= 64, first + count <= 128.
inline uint64_t FlagRun(const uint64_t flags[2], int first, int count) {
    const int w = first >> 6;
    const int s = first & 63;
    uint64_t v = flags[w] >> s;
    // The bits from the next word; none past word 1, none when s is 0.
    if (s != 0 && w == 0) v |= flags[1] << (64 - s);
    return count >= 64 ? v : v & ((uint64_t{1} << count) - 1);
}

// The noise bands of one window group of a channel, as ApplyNoiseSubstitution
// hands them to NoiseGroup / NoiseGroupAvx2: bit sfb of Noise marks band sfb
// (sfb < 64) as a noise band of every window of the group, Shared the bands
// whose raw values are copied into Share too, Kept the bands that keep the
// values already in the row instead of drawing (both subsets of Noise).
struct NoiseGroupBands {
    int32_t* Row;              // the group's first window in the channel's row
    int32_t* Share;            // the same place in the other row (only read when Shared != 0)
    const int16_t* Offsets;    // b[0 .. highest band + 1]; empty bands (b[sfb + 1] <= b[sfb]) are skipped
    const int16_t* Energies;   // noise_nrg of band sfb at [sfb]
    int WindowStep;            // words from one window of the group to the next
    int Windows;               // windows in the group
    uint64_t Noise, Shared, Kept;
};

// For every window of the group, then every band of Noise upward: the band
// drawn (or kept), copied where Shared, normalised as NormalizeNoiseBand does;
// returns the OR of the magnitudes written. The portable reference: one band
// at a time through FillNoiseBand, ShareNoiseBand and NormalizeNoiseBand.
uint32_t NoiseGroup(const NoiseGroupBands& group, int32_t* seed);

// The generator's k-step jump: after k steps from state s the state is
// A * s + C mod 2^32 (k >= 1).
struct NoiseJump {
    uint32_t A, C;
};
constexpr NoiseJump NoiseJumpSteps(int k) {
    NoiseJump j{1664525u, 1013904223u};
    for (int i = 1; i < k; ++i) j = {j.A * 1664525u, j.C * 1664525u + 1013904223u};
    return j;
}

// seed = seed * 1664525 + 1013904223 mod 2^32; returns the new state.
int32_t NoiseRandomNext(int32_t* seed);

// coefficient[i] = NoiseRandomNext(seed) >> 16 for i < count: raw values in
// -32768 .. 32767. count <= 0 draws nothing.
void FillNoiseBand(int32_t* coefficients, int32_t* seed, int count);

// Plain copy of count words.
void ShareNoiseBand(const int32_t* source, int32_t* destination, int count);

// Scales count raw values (|v| <= 32768, count < 128) in place to about
// v * 2^(noise_nrg / 4) / sqrt(sum v^2) * 2^5; returns the OR of the
// magnitudes written, 0 (band unchanged) when the energy is zero.
uint32_t NormalizeNoiseBand(int32_t* coefficients, int count, int16_t noiseEnergy);

// The gain g (Q31) and the shift e of NormalizeNoiseBand for a band of the
// given nonzero energy (the sum of (v * v) >> 8 mod 2^32): each value becomes
// mh(v, g) >> min(-e, 31) for e < 0, else mh(v << min(e, 16), g).
// Inline: it is the latency chain of every noise band, in the AVX2 twin too.
inline void NoiseBandGain(uint32_t energy, int16_t noiseEnergy, int32_t* gain, int* shift) {
    const int k = noiseEnergy & 3;
    int e = (noiseEnergy >> 2) + 5;   // floor(noise_nrg / 4) plus 5 fraction bits

    // Even shift z bringing the energy into [2^28, 2^30) (Q30 0.25 .. 1).
    // z < 0 only when the energy reaches 2^30 (wider or louder bands than
    // raw noise can make): then the energy is scaled down instead.
    int z = (CountLeadingZeros(energy) - 2) & ~1;
    const uint32_t normalized = z >= 0 ? energy << z : energy >> -z;
    int32_t r = InverseSqrt(static_cast<int32_t>(normalized));   // Q29
    e -= 19 - z / 2;

    const int t = CountLeadingZeros(static_cast<uint32_t>(r)) - 1;
    r = ShlWrap(r, t);
    e -= t - 5;

    *gain = MulHigh(QuarterStepGain[k], r);
    *shift = e;
}

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_NOISE_SUBST_H

// Perceptual noise substitution.
#ifndef FIXAAC_SPECTRAL_NOISE_SUBST_H
#define FIXAAC_SPECTRAL_NOISE_SUBST_H

#include <cstdint>

#include "parse/state.h"

namespace fixaac {

// 0, or -1 without handle or CoreState.
int ApplyNoiseSubstitution(AacDecHandle* handle, int ch);

// seed = seed * 1664525 + 1013904223 mod 2^32; returns the new state.
int32_t NoiseRandomNext(int32_t* seed);
void FillNoiseBand(int32_t* coefficients, int32_t* seed, int count);
void ShareNoiseBand(const int32_t* source, int32_t* destination, int count);
uint32_t NormalizeNoiseBand(int32_t* coefficients, int count, int noiseEnergy);

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_NOISE_SUBST_H

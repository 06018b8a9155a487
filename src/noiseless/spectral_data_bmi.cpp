// The spectral data decoders of spectral_data.cpp, built a second time for
// BMI1, BMI2 and LZCNT (namespace spectral_bmi): the build the vector
// levels run. Their loops are chains of shifts by the bits a codeword
// takes and counts of leading bits; there shlx/shrx take the count from any
// register and lzcnt counts in one step. x86 only; elsewhere (and with
// FIXAAC_HAVE_AVX2_CODE=0) this file is empty.
#include "simd/cpu_features.h"

#if FIXAAC_HAVE_AVX2_CODE
#define FIXAAC_SPECTRAL_BMI_BUILD 1
#include "noiseless/spectral_data.cpp"
#endif

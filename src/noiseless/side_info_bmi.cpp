// The side information parsers of side_info.cpp, built a second time for
// BMI1, BMI2 and LZCNT (namespace side_bmi), as spectral_data_bmi.cpp does
// for the spectral data: the build the vector levels run. x86 only;
// elsewhere (and with FIXAAC_HAVE_AVX2_CODE=0) this file is empty.
#include "simd/cpu_features.h"

#if FIXAAC_HAVE_AVX2_CODE
#define FIXAAC_SIDE_INFO_BMI_BUILD 1
#include "noiseless/side_info.cpp"
#endif

// Temporal noise shaping filter.
#ifndef FIXAAC_SPECTRAL_TNS_H
#define FIXAAC_SPECTRAL_TNS_H

#include <cstdint>

#include "parse/state.h"

namespace fixaac {

// 0, or -1 without handle or CoreState.
int ApplyTnsFilter(AacDecHandle* handle, int ch);

void TnsCoefToLpc(int order, int coefBits, const int8_t* coefficients, int32_t* lpc,
                  int32_t* scratch);
uint32_t TnsAllPoleFilter(int size, int direction, int order, int32_t* firstLine,
                          const int32_t* lpc, int32_t* state);

extern const int32_t TnsReflection3[16];  // Q31, by coef & 15
extern const int32_t TnsReflection4[16];

}  // namespace fixaac

#endif  // FIXAAC_SPECTRAL_TNS_H

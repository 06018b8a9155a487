// Reflection coefficient tables of the TNS filter (60-digit arithmetic,
// rounding to nearest). Generated, do not edit: written by
//   scripts/gen_spectral_tables.py src
// (scripts/gen_tables.sh runs every generator).
//
// Entry idx (= code & 15) is -rnd(2^31 * sin(c / q)), Q31, with c = idx for
// idx < 8 and idx - 16 otherwise, q = (2^(b-1) - 1/2) / (pi/2) for c >= 0 and
// (2^(b-1) + 1/2) / (pi/2) for c < 0, b the code width. The negation turns
// the all-pole filter into an addition.
#include "spectral/tns.h"

namespace fixaac {

const int32_t TnsReflection3[16] = {
    0, -931758235, -1678970324, -2093641749,
    -2093641749, -1678970324, -931758235, 0,
    734482665, 1380375881, 1859775393, 2114858546,
    2114858546, 1859775393, 1380375881, 734482665,
};

const int32_t TnsReflection4[16] = {
    0, -446486956, -873460290, -1262259218,
    -1595891361, -1859775393, -2042378317, -2135719508,
    2138322861, 2065504841, 1922348530, 1713728946,
    1446750378, 1130504462, 775760571, 394599085,
};

}  // namespace fixaac

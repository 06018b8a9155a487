#!/usr/bin/env python3
"""Writes the constant tables of the spectral stages from their formulas.

Usage: scripts/gen_spectral_tables.py SRC_DIR
writes SRC_DIR/spectral/inverse_quant_tables.cpp and SRC_DIR/spectral/tns_tables.cpp.

All values are computed in 60-digit decimal arithmetic (python's decimal
module), so rounding to nearest is exact for every entry; the unit tests
recompute each entry independently in long double.
"""
import decimal
import os
import sys
from decimal import Decimal as D

decimal.getcontext().prec = 60


def pi():
    # Machin: pi = 16 atan(1/5) - 4 atan(1/239).
    def atan_inv(n):
        x = D(1) / n
        x2 = x * x
        total, term, k = D(0), x, 0
        while term != 0:
            total += term / (2 * k + 1) if k % 2 == 0 else -term / (2 * k + 1)
            term *= x2
            k += 1
            if term < D(10) ** -70:
                break
        return total
    return 16 * atan_inv(5) - 4 * atan_inv(239)


PI = pi()


def sin(x):
    total, term, k = D(0), x, 1
    while abs(term) > D(10) ** -70:
        total += term
        term = -term * x * x / ((k + 1) * (k + 2))
        k += 2
    return total


def power(base, exponent):
    """base^exponent for base > 0."""
    if base == 0:
        return D(0)
    return (D(base).ln() * exponent).exp()


def rnd(v):
    """Nearest integer; halves never occur in these tables (checked)."""
    f = v.to_integral_value(rounding=decimal.ROUND_FLOOR)
    frac = v - f
    assert abs(frac - D('0.5')) > D(10) ** -20, v
    return int(f) + (1 if frac > D('0.5') else 0)


def quarter_step_gain():
    return [rnd(power(2, D(k) / 4) * 2 ** 30) for k in range(4)]


def four_thirds_small():
    rows = []
    for k in range(4):
        g = power(2, D(k) / 4)
        row = []
        for x in range(16):
            scale = 2 ** 28 if x < 4 else 2 ** 25
            row.append(rnd(power(x, D(4) / 3) * g * scale))
        rows.append(row)
    return rows


def four_thirds_mid():
    return [rnd(power(x, D(4) / 3) * 2 ** 23) for x in range(16, 64)]


def octave_tables():
    gains, shifts = [], []
    for n in range(8):
        t4 = 4 * (14 - n)                 # t = t4 / 3
        ceil_t = -((-t4) // 3)
        shifts.append(ceil_t - 5)
        v = power(2, D(t4) / 3 - ceil_t) * 2 ** 31
        g = int(v.to_integral_value(rounding=decimal.ROUND_FLOOR))
        gains.append(min(g, 2 ** 31 - 1))
    return gains, shifts


def tns_reflection(bits):
    out = []
    for idx in range(16):
        c = idx if idx < 8 else idx - 16
        half = D(2 ** (bits - 1))
        q = ((half - D('0.5')) if c >= 0 else (half + D('0.5'))) / (PI / 2)
        out.append(-rnd(sin(D(c) / q) * 2 ** 31))
    return out


def apply_shift(v, r):
    """ApplyShift of inverse_quant.cpp: right by min(r, 31) for r > 0, else
    left by min(-r, 31) saturated at 2^31 - 1 (v non-negative)."""
    if r > 0:
        return v >> min(r, 31)
    s = min(-r, 31)
    return 2 ** 31 - 1 if v > ((2 ** 31 - 1) >> s) else v << s


def small_value_rows(small):
    """[sf][q + 16] for sf = 0..255, q = -16..15: the coefficient of q at scale
    factor sf as InverseQuantizeBand computes it for |q| <= 15 (low word, two's
    complement) with its magnitude (high word); entry q = -16 is 0."""
    out = []
    for sf in range(256):
        s0 = sf - 100
        k = s0 & 3
        e = (s0 >> 2) + 5
        mags = [0] * 16
        for a in range(1, 16):
            mags[a] = apply_shift(small[k][a], (28 if a < 4 else 25) - e)
        for q in range(-16, 16):
            if q == -16:
                out.append(0)
                continue
            m = mags[abs(q)]
            v = -m if q < 0 else m
            out.append((m << 32) | (v & 0xFFFFFFFF))
    return out


def fmt_hex64(v, per=4):
    return '\n'.join('    ' + ', '.join('0x%016x' % x for x in v[i:i + per]) + ','
                     for i in range(0, len(v), per))


def fmt(v, per=6):
    return '\n'.join('    ' + ', '.join(str(x) for x in v[i:i + per]) + ','
                     for i in range(0, len(v), per))


POLY_A = [698400169, -1339144152, 1498917403, 594299277, -11003815]
POLY_B = [277160291, -751569244, 1189691531, 667078384, -17467468]


def inverse_quant_file():
    qsg = quarter_step_gain()
    small = four_thirds_small()
    mid = four_thirds_mid()
    gains, shifts = octave_tables()
    value_rows = small_value_rows(small)
    rows = '\n'.join('    {\n' + fmt(r, 4).replace('    ', '        ') + '\n    },' for r in small)
    return f'''// Tables of inverse quantization, from the formulas at each table (60-digit
// arithmetic, rounding to nearest). Generated, do not edit: written by
//   scripts/gen_spectral_tables.py src
// (scripts/gen_tables.sh runs every generator).
#include "spectral/inverse_quant.h"

namespace fixaac {{

// rnd(2^(k/4) * 2^30), Q30: 1.0, 1.189, 1.414, 1.682.
const int32_t QuarterStepGain[4] = {{
{fmt(qsg, 4)}
}};

// [k][x]: rnd(x^(4/3) * 2^(k/4) * 2^28) for x = 0..3 (Q28),
//         rnd(x^(4/3) * 2^(k/4) * 2^25) for x = 4..15 (Q25).
const int32_t FourThirdsSmall[4][16] = {{
{rows}
}};

// [x - 16]: rnd(x^(4/3) * 2^23) for x = 16..63, Q23.
const int32_t FourThirdsMid[48] = {{
{fmt(mid)}
}};

// x^(4/3) for x in Q31, result Q29, Horner order c0..c4.
// Set A for 0.5 <= x < 1/sqrt(2), set B for 1/sqrt(2) <= x < 1.
const int32_t FourThirdsPolyA[5] = {{{', '.join(map(str, POLY_A))}}};
const int32_t FourThirdsPolyB[5] = {{{', '.join(map(str, POLY_B))}}};

// With t = 4 * (14 - n) / 3: floor(2^(t - ceil(t)) * 2^31), 2^31 - 1 in place
// of 2^31 (2^(-1/3), 2^(-2/3) and 1 in Q31), and ceil(t) - 5.
const int32_t FourThirdsOctaveGain[8] = {{
{fmt(gains, 4)}
}};
const int32_t FourThirdsOctaveShift[8] = {{{', '.join(map(str, shifts))}}};

// [sf][q + 16], sf = 0..255, q = -16..15 (|q| <= 15 used): the coefficient
// of q (5 fraction bits, low word, two's complement) and its magnitude (high
// word), as InverseQuantizeBand computes them (the |q| <= 3 entries of the
// Q28 row shifted by 28 - e, the others of the Q25 row by 25 - e, right
// shifts capped at 31, left shifts saturating at 2^31 - 1).
alignas(64) const uint64_t QuantizedValueRows[256][32] = {{
{fmt_hex64(value_rows)}
}};

}}  // namespace fixaac
'''


def tns_file():
    r3 = tns_reflection(3)
    r4 = tns_reflection(4)
    return f'''// Reflection coefficient tables of the TNS filter (60-digit arithmetic,
// rounding to nearest). Generated, do not edit: written by
//   scripts/gen_spectral_tables.py src
// (scripts/gen_tables.sh runs every generator).
//
// Entry idx (= code & 15) is -rnd(2^31 * sin(c / q)), Q31, with c = idx for
// idx < 8 and idx - 16 otherwise, q = (2^(b-1) - 1/2) / (pi/2) for c >= 0 and
// (2^(b-1) + 1/2) / (pi/2) for c < 0, b the code width. The negation turns
// the all-pole filter into an addition.
#include "spectral/tns.h"

namespace fixaac {{

const int32_t TnsReflection3[16] = {{
{fmt(r3, 4)}
}};

const int32_t TnsReflection4[16] = {{
{fmt(r4, 4)}
}};

}}  // namespace fixaac
'''


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    with open(os.path.join(src, 'spectral', 'inverse_quant_tables.cpp'), 'w') as f:
        f.write(inverse_quant_file())
    with open(os.path.join(src, 'spectral', 'tns_tables.cpp'), 'w') as f:
        f.write(tns_file())


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes the constant tables of the synthesis filterbank.

Usage:
    scripts/gen_synthesis_tables.py twiddle > src/synthesis/twiddle_tables.cpp
    scripts/gen_synthesis_tables.py window  > src/synthesis/window_tables.cpp

Every value is computed with 60-digit decimal arithmetic (python3 standard
library only) and rounded as floor(x + 1/2). The script refuses to write a
table in which any value lies within 1e-12 of a rounding tie, so that a
long double recomputation (the unit tests do one) rounds every entry the same
way. It prints the smallest distance to a tie it met on standard error.
"""
import decimal
import sys
from decimal import Decimal as D

decimal.getcontext().prec = 60
HALF = D(1) / 2
Q30 = D(2) ** 30
Q31 = D(2) ** 31
TIE_GUARD = D('1e-12')
closest_tie = [D(1)]


def atan_inv(n):
    """atan(1/n) by its Taylor series."""
    x = D(1) / n
    x2 = x * x
    term, total, k = x, x, 1
    eps = D(10) ** -(decimal.getcontext().prec + 2)
    while abs(term) > eps:
        term = -term * x2
        total += term / (2 * k + 1)
        k += 1
    return total


PI = 16 * atan_inv(5) - 4 * atan_inv(239)


def sin_cos(x):
    """(sin x, cos x) by Taylor series; the angles used here stay below 5."""
    eps = D(10) ** -(decimal.getcontext().prec + 2)
    s, c = D(0), D(0)
    term, k = D(1), 0          # term = x^k / k!
    while abs(term) > eps or k < 4:
        r = k % 4
        if r == 0:
            c += term
        elif r == 1:
            s += term
        elif r == 2:
            c -= term
        else:
            s -= term
        k += 1
        term = term * x / k
    return s, c


def rnd(x):
    """floor(x + 1/2) as int, refusing values close to a tie."""
    frac = x - x.to_integral_value(rounding=decimal.ROUND_FLOOR)
    dist = abs(frac - HALF)
    closest_tie[0] = min(closest_tie[0], dist)
    if dist < TIE_GUARD:
        raise SystemExit(f'value {x} is too close to a rounding tie')
    return int((x + HALF).to_integral_value(rounding=decimal.ROUND_FLOOR))


def pre_twiddle():
    """PreTwiddleTable: N = 128 part, then N = 1024 part."""
    out = []
    for n_len in (128, 1024):
        def pair(n):
            s, c = sin_cos((n + D(1) / 4) * PI / n_len)
            return [rnd(-Q30 * (c + s)), rnd(-Q30 * s)]
        for i in range(n_len // 4):
            out += pair(i) + pair(n_len // 2 - 1 - i)
    return out


def post_twiddle():
    out = []
    for k in range(257):
        s, c = sin_cos(k * PI / 1024)
        out += [rnd(Q30 * (c + s)), rnd(Q30 * s)]
    return out


def fft_twiddles(spans):
    out = []
    for g in spans:
        for j in range(g):
            theta = 2 * PI * j / (4 * g)
            for phi in (2 * theta, theta, 3 * theta):
                s, c = sin_cos(phi)
                out += [rnd(Q30 * (c + s)), rnd(-Q30 * s)]
    return out


def bit_reverse_pairs():
    out = []
    for log2n in (6, 9):
        bits = log2n - 2
        rev = lambda a: int(format(a, f'0{bits}b')[::-1], 2)
        count = 1 << bits
        for a in range(1, count):
            if a < rev(a):
                out += [a, rev(a)]
        out.append(0)
        out += [a for a in range(1, count) if rev(a) == a]
        out.append(0)
    return out


def bessel_i0(x):
    """I0(x) = sum over k of ((x/2)^k / k!)^2."""
    eps = D(10) ** -(decimal.getcontext().prec + 2)
    q = (x / 2) ** 2
    term, total, k = D(1), D(1), 0
    while term > eps * total:
        k += 1
        term = term * q / (k * k)
        total += term
    return total


def kbd_window(n_len, alpha):
    """Rising half w(0..N-1) of the Kaiser-Bessel-derived window."""
    half = D(n_len) / 2
    kaiser = [bessel_i0(PI * alpha * (1 - ((p - half) / half) ** 2).sqrt())
              for p in range(n_len + 1)]
    total = sum(kaiser)
    acc, w = D(0), []
    for n in range(n_len):
        acc += kaiser[n]
        w.append((acc / total).sqrt())
    return w


def sine_window(n_len):
    return [sin_cos(PI * (n + HALF) / (2 * n_len))[0] for n in range(n_len)]


def window_pairs(w):
    """Pairs (w(j), w(N - 1 - j)) in Q31."""
    n_len = len(w)
    out = []
    for j in range(n_len // 2):
        out += [rnd(w[j] * Q31), rnd(w[n_len - 1 - j] * Q31)]
    if max(out) >= 2 ** 31:
        raise SystemExit('a window entry reaches 2^31')
    return out


def fmt(values, per):
    return '\n'.join('    ' + ', '.join(str(v) for v in values[i:i + per]) + ','
                     for i in range(0, len(values), per))


def twiddle_file():
    pre, post = pre_twiddle(), post_twiddle()
    even, odd = fft_twiddles((4, 16, 64)), fft_twiddles((8, 32, 128))
    rev = bit_reverse_pairs()
    assert (len(pre), len(post), len(even), len(odd), len(rev)) == (1152, 514, 504, 1008, 146)
    return f'''// Twiddle tables of the DCT-IV stage and of the FFT inside it (60-digit
// decimal arithmetic). Generated, do not edit: written by
//   scripts/gen_synthesis_tables.py twiddle
// (scripts/gen_tables.sh runs every generator).
// round(x) below is floor(x + 1/2). tests/synthesis/tables_test.cpp recomputes
// every entry.
#include "synthesis/dct4.h"
#include "synthesis/fft.h"

namespace fixaac {{

// Q30. Values 0..127 serve N = 128, values 128..1151 serve N = 1024. The part
// of size N holds N/4 groups of four: group i is the pair for n = i followed by
// the pair for n = N/2 - 1 - i, where with a = (n + 1/4) * pi / N the pair is
// (round(-2^30 * (cos a + sin a)), round(-2^30 * sin a)).
const int32_t PreTwiddleTable[1152] = {{
{fmt(pre, 8)}
}};

// Q30, 257 pairs: pair k = (round(2^30 * (cos b + sin b)), round(2^30 * sin b)),
// b = k * pi / 1024. Long blocks read every pair, short blocks every eighth.
const int32_t PostTwiddleTable[514] = {{
{fmt(post, 8)}
}};

// Q30, pass blocks for spans g = 4, 16, 64 (24, 96 and 384 values). Entry j of
// a block holds three pairs for the angles 2t, t and 3t, t = 2 * pi * j / (4g);
// the pair for angle p is (round(2^30 * (cos p + sin p)), round(-2^30 * sin p)).
const int32_t FftTwiddlesEven[504] = {{
{fmt(even, 6)}
}};

// Q30, the same layout for spans g = 8, 32, 128 (48, 192 and 768 values).
const int32_t FftTwiddlesOdd[1008] = {{
{fmt(odd, 6)}
}};

// 64 points at byte 0 (17 bytes), 512 points at byte 17 (129 bytes). With r(a)
// the reversal of a over log2(N) - 2 bits: every pair (a, r(a)) with
// 1 <= a < r(a) in increasing a, a 0, every a >= 1 with r(a) = a, a 0.
const uint8_t BitReversePairs[146] = {{
{fmt(rev, 16)}
}};

}}  // namespace fixaac
'''


def window_file():
    sl, ss = window_pairs(sine_window(1024)), window_pairs(sine_window(128))
    kl, ks = window_pairs(kbd_window(1024, 4)), window_pairs(kbd_window(128, 6))
    return f'''// Window tables of the overlap-add stage (60-digit decimal arithmetic).
// Generated, do not edit: written by
//   scripts/gen_synthesis_tables.py window
// (scripts/gen_tables.sh runs every generator).
// tests/synthesis/tables_test.cpp recomputes every entry.
//
// Each table holds the rising half w(0..N-1) of a window as N/2 pairs
// [2j] = w(j), [2j + 1] = w(N - 1 - j), Q31, rounded as floor(w * 2^31 + 1/2);
// no entry reaches 2^31.
#include "synthesis/windowing.h"

namespace fixaac {{

// Sine window, N = 1024: w(n) = sin(pi * (n + 1/2) / 2048).
const int32_t SineWindowLong[1024] = {{
{fmt(sl, 8)}
}};

// Sine window, N = 128: w(n) = sin(pi * (n + 1/2) / 256).
const int32_t SineWindowShort[128] = {{
{fmt(ss, 8)}
}};

// Kaiser-Bessel-derived window, N = 1024, alpha = 4:
// W'(p) = I0(pi * alpha * sqrt(1 - ((p - N/2) / (N/2))^2)) for p = 0..N,
// w(n) = sqrt(sum of W'(0..n) / sum of W'(0..N)).
const int32_t KbdWindowLong[1024] = {{
{fmt(kl, 8)}
}};

// Kaiser-Bessel-derived window, N = 128, alpha = 6 (same formula).
const int32_t KbdWindowShort[128] = {{
{fmt(ks, 8)}
}};

}}  // namespace fixaac
'''


def main():
    which = sys.argv[1] if len(sys.argv) == 2 else ''
    if which == 'twiddle':
        text = twiddle_file()
    elif which == 'window':
        text = window_file()
    else:
        raise SystemExit(__doc__)
    sys.stdout.write(text)
    sys.stderr.write(f'closest distance to a rounding tie: {float(closest_tie[0]):.3e}\n')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes src/synthesis/simd_tables.cpp: the twiddle tables of
src/synthesis/twiddle_tables.cpp rearranged for the AVX2 transform, four
complex values (eight int32 lanes) at a time.

Usage: scripts/gen_simd_tables.py src/synthesis/twiddle_tables.cpp \
           src/synthesis/window_tables.cpp > src/synthesis/simd_tables.cpp

Every entry is a stored twiddle or the exact integer c - 2s or c + 2s of two
of them (the three-multiply rotations need it), so the vector code computes
exactly the products of the scalar code. tests/synthesis/synthesis_avx2_test.cpp checks
every entry against the scalar tables.

Layouts, each vector being 8 int32 lanes (4 complex values, re/im):
  FFT, per radix-4 pass and per 4 consecutive j of the pass, for the legs
    1, 2, 3 (angles 2t, t, 3t): C = [c + 2s, c] x 4 and S = [s, s] x 4,
    (c, s) being the scalar pair; 48 values per 4 j.
  DCT-IV pre-twiddle, per 4 consecutive i: front C = [w0 - 2 w1, w0] x 4,
    S = [w1, w1] x 4, back C = [w2 - 2 w3, w2] x 4, S = [w3, w3] x 4, with
    w0..w3 the four values of group i; 32 values per 4 i.
  DCT-IV post-twiddle, per 4 consecutive i: for pair i * step (c1, s1) of
    PostTwiddleTable C = [c1 - 2 s1, c1] x 4, S = [s1, s1] x 4, then the same
    for pair (i + 1) * step (c2, s2); step 1 for N = 1024, 8 for N = 128; 32
    values per 4 i.
  AVX-512 tables: the AVX2 tables with their 8-value chunks reordered so
    that the vector of two consecutive AVX2 steps (lanes 0..7 from one, 8..15
    from the next) is one aligned 16-value load: per 96 values of the FFT
    tables (two steps of 4 j) the chunks 0 6 1 7 2 8 3 9 4 10 5 11 (the span-4
    pass of the 64-point FFT, 48 values read by broadcast, stays as it is),
    per 64 values of the DCT-IV tables the chunks 0 4 1 5 2 6 3 7 (their
    N = 128 parts only: the long transform has split tables of its own).
  PreTwiddleShortAvx512, the N = 128 pre-twiddle as the AVX-512 short
    transform folds it into the FFT's first pass, one 16-lane vector per
    quantity for complex values 16R..16R + 15 (R = 0..3): A = w0 - 2 w1,
    B = w0, C = w1 of group n for n < 32, and A = w2 - 2 w3, B = w2, C = w3
    of group 63 - n for n >= 32; 48 values per R. PreTwiddleLongAvx512 the
    same for N = 1024 (R = 0..31, groups n and 511 - n, the N = 1024 part).
  ShortSplitAvx512, the 128-point DCT-IV of the AVX-512 twin with its FFT
    on separate real and imaginary vectors, lane 4j + x of a vector holding
    butterfly j's value: for the span-4 pass, per leg 1..3, [c + 2s], [c],
    [s] of entry j (angles 2t, t, 3t); for the span-16 pass the same with
    lane 4j + rev2(l) holding entry j + 4l (rev2 = 0, 2, 1, 3: the values
    of l = 0, 1 in the even lanes); then the post-twiddle of the FFT output
    values m = j + 4l + 16v (vector v = 0..3, lane 4j + rev2(l)) as [c - 2s], [c],
    [s] of PostTwiddleTable pair 8m for m < 32 and 8 (64 - m) for m >= 32.
    144 + 144 + 192 values.
  LongPostTwiddleAvx512, the N = 1024 post-twiddle of the AVX-512 long
    transform on separate real and imaginary vectors of sixteen consecutive
    complex values: per 16 front values i = 16k..16k + 15 (k = 0..15)
    [c - 2s], [c], [s] of PostTwiddleTable pair i, and per 16 back values
    496 - 16k + L (lane L) the same of pair 16k + 16 - L. 768 + 768 values.
  LongPassesAvx512, the radix-4 passes of the 512-point FFT of the AVX-512
    long transform with each factor also in the low words of a vector of its
    own (vpmuldq reads its factors from the low words of the 64-bit lanes,
    so no shift of the table is needed for the odd lanes), on separate real
    and imaginary vectors: per leg 1..3 the vectors [c + 2s], [c], [s], each
    followed by its odd lanes' values (lanes 2x and 2x + 1 holding lane
    2x + 1's), 96 values; span 8 with lane x holding entry x % 8 (two
    blocks per vector), spans 32 and 128 per sixteen consecutive j, lane x
    entry j + x. 288 + 576 + 2304 values.
  Windows of n values (n/2 pairs (s_j, c_j) interleaved in the scalar
    table): the n/2 words s_j, then the n/2 words c_j, so that eight
    consecutive j of either load as one vector.
  PreTwiddleShortAvx512, ShortSplitAvx512 and the short windows are
    followed by a copy of themselves one word on (entry L + i is entry
    i + 1, the last one 0): an aligned load from there holds each odd word
    in the even lane below it, where vpmuldq reads it, so the short
    transform's products need no shift of their table factors.
"""
import re
import sys


def parse(path):
    text = open(path).read()
    out = {}
    for m in re.finditer(r'const int32_t (\w+)\[(\d+)\] = \{(.*?)\};', text, re.S):
        body = re.sub(r'//[^\n]*', '', m.group(3))
        vals = [int(v) for v in re.findall(r'-?\d+', body)]
        assert len(vals) == int(m.group(2)), m.group(1)
        out[m.group(1)] = vals
    return out


def fft_table(table, spans):
    out = []
    base = 0
    for g in spans:
        block = table[base:base + 6 * g]
        for j0 in range(0, g, 4):
            for leg in range(3):
                cs = [(block[6 * j + 2 * leg], block[6 * j + 2 * leg + 1]) for j in range(j0, j0 + 4)]
                out += [v for c, s in cs for v in (c + 2 * s, c)]
                out += [v for c, s in cs for v in (s, s)]
        base += 6 * g
    return out


def pre_table(table, n, start):
    out = []
    for i0 in range(0, n // 4, 4):
        groups = [table[start + 4 * i:start + 4 * i + 4] for i in range(i0, i0 + 4)]
        out += [v for w in groups for v in (w[0] - 2 * w[1], w[0])]
        out += [v for w in groups for v in (w[1], w[1])]
        out += [v for w in groups for v in (w[2] - 2 * w[3], w[2])]
        out += [v for w in groups for v in (w[3], w[3])]
    return out


def post_table(table, n, step):
    out = []
    for i0 in range(0, n // 4, 4):
        for second in (0, 1):
            pairs = [(table[2 * step * (i + second)], table[2 * step * (i + second) + 1])
                     for i in range(i0, i0 + 4)]
            out += [v for c, s in pairs for v in (c - 2 * s, c)]
            out += [v for c, s in pairs for v in (s, s)]
    return out


def pre_split(table, n_values, start):
    half = n_values // 2
    out = []
    for r in range(n_values // 16):
        abc = [[], [], []]
        for n in range(16 * r, 16 * r + 16):
            g = start + 4 * (n if n < half else n_values - 1 - n) + (0 if n < half else 2)
            w = table[g:g + 2]
            abc[0].append(w[0] - 2 * w[1])
            abc[1].append(w[0])
            abc[2].append(w[1])
        out += abc[0] + abc[1] + abc[2]
    return out


def short_split(fft_even, post):
    out = []
    for leg in range(3):  # span 4: lane 4j + x holds entry j
        entries = [lane // 4 for lane in range(16)]
        cs = [(fft_even[6 * j + 2 * leg], fft_even[6 * j + 2 * leg + 1]) for j in entries]
        out += [c + 2 * s for c, s in cs] + [c for c, s in cs] + [s for c, s in cs]
    rev2 = [0, 2, 1, 3]
    for leg in range(3):  # span 16: lane 4j + rev2(l) holds entry j + 4l
        entries = [lane // 4 + 4 * rev2[lane % 4] for lane in range(16)]
        cs = [(fft_even[24 + 6 * j + 2 * leg], fft_even[24 + 6 * j + 2 * leg + 1]) for j in entries]
        out += [c + 2 * s for c, s in cs] + [c for c, s in cs] + [s for c, s in cs]
    for v in range(4):
        ms = [lane // 4 + 4 * rev2[lane % 4] + 16 * v for lane in range(16)]
        cs = [(post[16 * (m if m < 32 else 64 - m)], post[16 * (m if m < 32 else 64 - m) + 1]) for m in ms]
        out += [c - 2 * s for c, s in cs] + [c for c, s in cs] + [s for c, s in cs]
    assert len(out) == 480
    return out


def long_post(post):
    out = []
    for back in (0, 1):
        for k in range(16):
            pairs = [16 * k + 16 - lane if back else 16 * k + lane for lane in range(16)]
            cs = [(post[2 * i], post[2 * i + 1]) for i in pairs]
            out += [c - 2 * s for c, s in cs] + [c for c, s in cs] + [s for c, s in cs]
    assert len(out) == 1536
    return out


def long_passes(fft_odd):
    out = []
    for base, g, lanes in ((0, 8, [x % 8 for x in range(16)]), (48, 32, range(16)), (240, 128, range(16))):
        for j0 in range(0, g, 16):
            for leg in range(3):
                cs = [(fft_odd[base + 6 * (j0 + x) + 2 * leg], fft_odd[base + 6 * (j0 + x) + 2 * leg + 1])
                      for x in lanes]
                for f in ([c + 2 * s for c, s in cs], [c for c, s in cs], [s for c, s in cs]):
                    out += f + [f[x | 1] for x in range(16)]
    assert len(out) == 3168
    return out


def interleave_steps(table, group, order):
    out = []
    for g0 in range(0, len(table), group):
        chunk = table[g0:g0 + group]
        for c in order:
            out += chunk[8 * c:8 * c + 8]
    assert len(out) == len(table)
    return out


FFT_ORDER = [0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11]
DCT_ORDER = [0, 4, 1, 5, 2, 6, 3, 7]


def one_on(vals):
    return vals + vals[1:] + [0]


def split_window(table):
    return table[0::2] + table[1::2]


def emit(w, name, vals, comment, align=32):
    for v in vals:
        assert -2**31 <= v < 2**31, (name, v)
    w(f'// {comment}\n')
    w(f'alignas({align}) const int32_t {name}[{len(vals)}] = {{\n')
    for i in range(0, len(vals), 8):
        w('    ' + ' '.join(f'{v},' for v in vals[i:i + 8]) + '\n')
    w('};\n\n')


def main():
    t = parse(sys.argv[1])
    windows = parse(sys.argv[2])
    w = sys.stdout.write
    w('// Twiddle tables of twiddle_tables.cpp in the lane order of the AVX2\n')
    w('// transform, and the windows of window_tables.cpp split into their two\n')
    w('// words (see scripts/gen_simd_tables.py for the layouts). Generated, do\n')
    w('// not edit: written by\n')
    w('//   scripts/gen_simd_tables.py src/synthesis/twiddle_tables.cpp src/synthesis/window_tables.cpp\n')
    w('// (scripts/gen_tables.sh runs every generator). tests/synthesis/synthesis_avx2_test.cpp\n')
    w('// checks every entry against the scalar tables.\n')
    w('#include "synthesis/synthesis_avx2.h"\n\n')
    w('namespace fixaac {\n\n')
    # First in the file: the compiler lays the tables out in reverse order, so
    # the tables before it keep their places (and their cache sets).
    emit(w, 'LongPassesAvx512', long_passes(t['FftTwiddlesOdd']),
         'The 512-point FFT\'s spans 8, 32 and 128 with every factor also in low words.', 64)
    even = fft_table(t['FftTwiddlesEven'], [4, 16])
    odd = fft_table(t['FftTwiddlesOdd'], [8, 32, 128])
    pre = pre_table(t['PreTwiddleTable'], 128, 0) + pre_table(t['PreTwiddleTable'], 1024, 128)
    post = post_table(t['PostTwiddleTable'], 128, 8) + post_table(t['PostTwiddleTable'], 1024, 1)
    emit(w, 'FftTwiddlesEvenAvx2', even, '64 points: spans 4 and 16 of FftTwiddlesEven.')
    emit(w, 'FftTwiddlesOddAvx2', odd, '512 points: spans 8, 32 and 128 of FftTwiddlesOdd.')
    emit(w, 'PreTwiddleAvx2', pre, 'N = 128 from 0 (256 values), N = 1024 from 256 (2048 values).')
    emit(w, 'PostTwiddleAvx2', post, 'N = 128 from 0 (256 values), N = 1024 from 256 (2048 values).')
    emit(w, 'FftTwiddlesEvenAvx512', even[:48] + interleave_steps(even[48:], 96, FFT_ORDER),
         'FftTwiddlesEvenAvx2 for 16 lanes: span 4 as it is, span 16 two steps per vector.', 64)
    emit(w, 'FftTwiddlesOddAvx512', interleave_steps(odd, 96, FFT_ORDER),
         'FftTwiddlesOddAvx2 for 16 lanes, two steps per vector.', 64)
    emit(w, 'PreTwiddleAvx512', interleave_steps(pre[:256], 64, DCT_ORDER),
         'PreTwiddleAvx2 of N = 128 for 16 lanes, two steps per vector.', 64)
    emit(w, 'PostTwiddleAvx512', interleave_steps(post[:256], 64, DCT_ORDER),
         'PostTwiddleAvx2 of N = 128 for 16 lanes, two steps per vector.', 64)
    emit(w, 'PreTwiddleShortAvx512', one_on(pre_split(t['PreTwiddleTable'], 64, 0)),
         'N = 128: (w0 - 2 w1, w0, w1) of complex values 16R..16R + 15, R = 0..3; then one word on.', 64)
    emit(w, 'ShortSplitAvx512', one_on(short_split(t['FftTwiddlesEven'], t['PostTwiddleTable'])),
         'N = 128 on separate real and imaginary vectors: span 4, span 16, post-twiddle; then one word on.',
         64)
    emit(w, 'PreTwiddleLongAvx512', pre_split(t['PreTwiddleTable'], 512, 128),
         'N = 1024: (w0 - 2 w1, w0, w1) of complex values 16R..16R + 15, R = 0..31.', 64)
    emit(w, 'LongPostTwiddleAvx512', long_post(t['PostTwiddleTable']),
         'N = 1024 post-twiddle on separate real and imaginary vectors.', 64)
    for name in ('SineWindowLong', 'KbdWindowLong'):
        emit(w, name + 'SplitAvx2', split_window(windows[name]),
             f'{name}: its s_j words, then its c_j words.')
    for name in ('SineWindowShort', 'KbdWindowShort'):
        emit(w, name + 'SplitAvx2', one_on(split_window(windows[name])),
             f'{name}: its s_j words, then its c_j words; then one word on.', 64)
    w('}  // namespace fixaac\n')


if __name__ == '__main__':
    main()

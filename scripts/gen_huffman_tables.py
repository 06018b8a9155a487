#!/usr/bin/env python3
"""Writes src/noiseless/huffman_tables.cpp from the Huffman codebook data.

Usage: scripts/gen_huffman_tables.py tests/noiseless/data/huffman.tsv > src/noiseless/huffman_tables.cpp

Each codebook is stored in canonical form: the number of codewords of each
length and the packed symbols in codeword order (by length, then by codeword
value). The script checks that the codewords of the data really are the
canonical ones, so that the counts alone reproduce them, and that every
codebook is a complete prefix code.
"""
import sys
from fractions import Fraction

# Unsigned pair codebooks: index = MOD * y + z.
PAIR_MOD = {7: 8, 8: 8, 9: 13, 10: 13, 11: 17}


def field(v, bits):
    """v as a two's-complement field of the given width."""
    assert -(1 << (bits - 1)) <= v < (1 << bits), (v, bits)
    return v & ((1 << bits) - 1)


def pack(cb, index):
    """The 16-bit packed symbol of entry index of spectrum codebook cb."""
    if cb in (1, 2, 3, 4):
        if cb <= 2:
            d = index
            vals = [d // 27 - 1, d // 9 % 3 - 1, d // 3 % 3 - 1, d % 3 - 1]
            count = 0
        else:
            vals = [index // 27, index // 9 % 3, index // 3 % 3, index % 3]
            count = sum(1 for v in vals if v != 0)
        w, x, y, z = (field(v, 3) for v in vals)
        return (count << 12) | (w << 9) | (x << 6) | (y << 3) | z
    if cb in (5, 6):
        y, z = index // 9 - 4, index % 9 - 4
        return (field(y, 5) << 5) | field(z, 5)
    m = PAIR_MOD[cb]
    y, z = index // m, index % m
    count = (y != 0) + (z != 0)
    if cb == 11:
        return (count << 12) | (y << 6) | z
    return (count << 10) | (y << 5) | z


def canonical(entries, name):
    """Sorts (index, length, code) entries into canonical order and checks
    them. Returns (entries in order, counts for lengths 1..20)."""
    entries = sorted(entries, key=lambda e: (e[1], e[2]))
    code, prev_len = 0, entries[0][1]
    assert entries[0][2] == 0, f'{name}: first codeword is not all zeros'
    for i, (_, length, cw) in enumerate(entries):
        if i > 0:
            code = (code + 1) << (length - prev_len)
        assert cw == code, f'{name}: codeword {i} is not canonical'
        prev_len = length
    kraft = sum(Fraction(1, 1 << e[1]) for e in entries)
    assert kraft == 1, f'{name}: not a complete prefix code'
    counts = [0] * 20
    for e in entries:
        counts[e[1] - 1] += 1
    return entries, counts


def fmt_words(words, per=8, hexa=True):
    text = (lambda w: f'0x{w:04X}') if hexa else str
    return '\n'.join('    ' + ', '.join(text(w) for w in words[i:i + per]) + ','
                     for i in range(0, len(words), per))


def fmt_book(counts, offset):
    max_len = max(i + 1 for i, c in enumerate(counts) if c)
    return f'{{{max_len}, {{{", ".join(map(str, counts))}}}, {offset}}}'


def fmt_named_book(name, counts, offset):
    return f'const CanonicalCodebook {name} = {{\n    {fmt_book(counts, offset)[1:-1]}}};'


def main():
    books = {}
    for line in list(open(sys.argv[1]))[1:]:
        cb, index, length, cw = line.rstrip('\n').split('\t')
        books.setdefault(cb, []).append((int(index), int(length), int(cw, 16)))

    sf, sf_counts = canonical(books['sf'], 'scalefactor')
    sf_words = [e[0] - 60 for e in sf]

    spec_records, spec_words = [], []
    for cb in range(1, 12):
        entries, counts = canonical(books[str(cb)], f'codebook {cb}')
        spec_records.append((cb, counts, len(spec_words)))
        spec_words += [pack(cb, e[0]) for e in entries]

    out = sys.stdout
    out.write('''// Huffman codebooks of ISO/IEC 13818-7 Annex A in canonical form. Generated,
// do not edit: made from tests/noiseless/data/huffman.tsv by
//   scripts/gen_huffman_tables.py tests/noiseless/data/huffman.tsv
// (scripts/gen_tables.sh runs every generator).
//
// Symbols are stored in codeword order (by length, then by codeword value).
// Scalefactor symbols are the difference itself (index - 60). Spectrum
// symbols are packed:
//   codebooks 1..4:  bits 14..12 sign-bit count, w 11..9, x 8..6, y 5..3, z 2..0
//                    (3-bit fields, two's complement for the signed 1 and 2)
//   codebooks 5..10: bits 11..10 sign-bit count, y 9..5, z 4..0
//                    (5-bit fields, two's complement for the signed 5 and 6)
//   codebook 11:     bits 13..12 sign-bit count, y 11..6, z 5..0 (16 = escape)
#include "noiseless/huffman.h"

namespace fixaac {

''')
    out.write(fmt_named_book('ScaleFactorCodebook', sf_counts, 0) + '\n\n')
    sf_text = fmt_words(sf_words, 16, hexa=False)
    out.write(f'const int16_t ScaleFactorSymbols[{len(sf_words)}] = {{\n{sf_text}\n}};\n\n')
    out.write(f'const CanonicalCodebook SpectrumCodebooks[11] = {{\n')
    for cb, counts, offset in spec_records:
        out.write(f'    {fmt_book(counts, offset)},  // {cb}\n')
    out.write('};\n\n')
    out.write(f'const int16_t SpectrumSymbols[{len(spec_words)}] = {{\n')
    for i, (cb, _, offset) in enumerate(spec_records):
        end = spec_records[i + 1][2] if i + 1 < len(spec_records) else len(spec_words)
        out.write(f'    // codebook {cb}, from {offset}\n{fmt_words(spec_words[offset:end])}\n')
    out.write('};\n\n}  // namespace fixaac\n')


if __name__ == '__main__':
    main()

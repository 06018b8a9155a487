#!/usr/bin/env python3
"""Writes src/noiseless/huffman_lookup_tables.cpp: first-level lookup tables
derived from the canonical codebooks of src/noiseless/huffman_tables.cpp.

Usage: scripts/gen_huffman_lookup.py src/noiseless/huffman_tables.cpp \
           > src/noiseless/huffman_lookup_tables.cpp

For a codebook and a table width K, entry p (the top K bits of a look-ahead)
holds (symbol << 8) | length when the codeword at the top of p has at most K
bits, and 0 otherwise. For the longer codewords the table records the state
of the canonical walk after length K (first code, count and first symbol of
length K), from which the decoder carries on at length K + 1 exactly as the
walk from length 1 would.
"""
import re
import sys

# Table width per codebook: the codewords longer than K are rare (about 1 %
# of the scale factors, 1 to 5 % in books 1..10 with K = 9, 2 % in book 11
# with K = 10, counted as 2^-length per codeword).
SF_BITS = 8
SPECTRUM_BITS = [9, 9, 9, 9, 9, 9, 9, 9, 9, 10, 10]

# Width of the value tables of codebooks 1..10 (kValueTableBits in
# huffman_lookup.h): an entry resolves a codeword whose sign bits fit in the
# prefix too, for 92 to 100 % of the codewords of typical music. Book 3 takes
# 11 bits: with 10, 14 % of its codewords on the short-window bench stream
# missed, most of them 11 bits long with their signs.
VALUE_BITS = [11, 9, 11, 11, 10, 10, 11, 10, 10, 11]
# Width of the scale factor value table (kScaleFactorValueBits): 4 % of the
# codewords of typical music are longer, against 12 % for SF_BITS.
SF_VALUE_BITS = 11
# The scale factor codewords longer than SF_VALUE_BITS (12 to 19 bits) all
# start with one of the last few SF_VALUE_BITS-bit prefixes; a second table
# indexed by the top SF_LONG_BITS bits from the first of those prefixes on
# resolves every one of them in one lookup (kScaleFactorLongBase).
SF_LONG_BITS = 19
# Width of the codebook 11 table (kEscapeTableBits): 0.3 % of the codewords
# are longer.
ESCAPE_BITS = 11
# Width of the escape word table (kEscapeWordBits): it resolves the escapes
# whose prefix has at most 3 ones (5 to 11 bits), 96 to 99 % of the escapes
# of the bench streams.
ESCAPE_WORD_BITS = 11


def parse(path):
    text = open(path).read()
    def ints(s):
        return [int(v, 0) for v in re.findall(r'-?0x[0-9A-Fa-f]+|-?\d+', s)]
    m = re.search(r'ScaleFactorCodebook = \{\s*(\d+), \{([^}]*)\}, (\d+)\}', text)
    sf_book = (int(m.group(1)), ints(m.group(2)), int(m.group(3)))
    m = re.search(r'ScaleFactorSymbols\[(\d+)\] = \{(.*?)\};', text, re.S)
    sf_symbols = ints(m.group(2))
    assert len(sf_symbols) == int(m.group(1))
    m = re.search(r'SpectrumCodebooks\[11\] = \{(.*?)\n\};', text, re.S)
    books = []
    for b in re.finditer(r'\{(\d+), \{([^}]*)\}, (\d+)\}', m.group(1)):
        books.append((int(b.group(1)), ints(b.group(2)), int(b.group(3))))
    assert len(books) == 11
    m = re.search(r'SpectrumSymbols\[(\d+)\] = \{(.*?)\};', text, re.S)
    body = re.sub(r'//[^\n]*', '', m.group(2))
    symbols = ints(body)
    assert len(symbols) == int(m.group(1))
    return sf_book, sf_symbols, books, symbols


def decode(book, symbols, look, max_len=20):
    """The canonical walk of HuffmanDecode on a 32-bit look-ahead, stopping
    after max_len. Returns (length, symbol) or None."""
    _, counts, offset = book
    first, count, cursor = 0, 0, offset
    for length in range(1, max_len + 1):
        first = (first + count) << 1
        cursor += count
        count = counts[length - 1]
        idx = ((look >> (32 - length)) - first) & 0xFFFFFFFF
        if idx < count:
            return length, symbols[cursor + idx]
    return None


def walk_state(book, k):
    """(first code, count, symbol index) of length k in the canonical walk."""
    _, counts, offset = book
    first, count, cursor = 0, 0, offset
    for length in range(1, k + 1):
        first = (first + count) << 1
        cursor += count
        count = counts[length - 1]
    return first, count, cursor


def table(book, symbols, k):
    out = []
    for p in range(1 << k):
        r = decode(book, symbols, p << (32 - k), k)
        if r is None:
            out.append(0)
        else:
            length, sym = r
            assert -32768 <= sym < 32768 and 1 <= length <= k
            out.append((sym << 8) | length)
    return out


def values(book_index, sym):
    """(values, sign-bit count) of a packed symbol of codebook 1..10: the
    values as stored, sign-extended in the signed codebooks."""
    def sx(v, bits):
        return v - (1 << bits) if v >> (bits - 1) else v
    if book_index < 4:
        fields = [(sym >> 9) & 7, (sym >> 6) & 7, (sym >> 3) & 7, sym & 7]
        signs = (sym >> 12) & 7
        if book_index < 2:
            fields = [sx(v, 3) for v in fields]
    else:
        fields = [(sym >> 5) & 31, sym & 31]
        signs = (sym >> 10) & 3
        if book_index < 6:
            fields = [sx(v, 5) for v in fields]
    return fields, signs


def quad_row(signed):
    """Row of a quad's four signed values (-2..2 each) in QuadValueRows:
    the values as base-5 digits, w first."""
    row = 0
    for v in signed:
        row = 5 * row + v + 2
    return row


def value_table(book_index, book, symbols, k):
    """Entries of the value table of codebook book_index + 1 (1..10)."""
    out = []
    quads = book_index < 4
    for p in range(1 << k):
        r = decode(book, symbols, p << (32 - k), k)
        if r is None:
            out.append(0)
            continue
        length, sym = r
        fields, signs = values(book_index, sym)
        if length + signs > k:
            out.append(0)
            continue
        used = length
        signed = []
        for v in fields:
            if signs and v != 0:
                negative = (p >> (k - 1 - used)) & 1
                used += 1
                v = -v if negative else v
            signed.append(v)
        assert used == length + signs and 1 <= used <= 15
        e = used
        if quads:
            assert all(-2 <= v <= 2 for v in signed)
            e |= quad_row(signed) << 6
        else:
            assert all(-16 <= v <= 15 for v in signed)
            e |= ((signed[0] & 31) << 11) | ((signed[1] & 31) << 6)
        out.append(e)
    return out


def escape_table(book, symbols, k):
    """Entries of the codebook 11 table: bits taken (codeword and signs) in
    3..0, 0 in 5..4 (so that the low six bits are the bits taken), magnitude
    z in 10..6 and y in 15..11 (16: an escape follows); 0 for a codeword
    longer than k. The sign-bit count is that of the nonzero magnitudes."""
    out = []
    for p in range(1 << k):
        r = decode(book, symbols, p << (32 - k), k)
        if r is None:
            out.append(0)
            continue
        length, sym = r
        signs = (sym >> 12) & 3
        y, z = (sym >> 6) & 63, sym & 63
        assert y <= 16 and z <= 16 and length + signs <= 15
        assert signs == (y != 0) + (z != 0)
        out.append((length + signs) | (z << 6) | (y << 11))
    return out


# Marker of the folded entries of the second codebook 11 table
# (kEscapeFoldedEntry): y's field 24, above every magnitude (0..16), and z's
# 16; the bits taken in 5..0.
ESCAPE_FOLDED = (24 << 11) | (16 << 6)


def escape_folded_table(book, symbols, k):
    """The codebook 11 table with y's escape folded into the codeword of
    y = z = 16: as escape_table, but where that codeword (5 bits and two
    signs) leaves the first ones ones of y's escape prefix and the 0 after
    them within the k-bit prefix (ones <= k - 8), ESCAPE_FOLDED | (7 + 2 *
    ones + 5), the bits of the codeword, its signs and y's whole escape; 0
    where the prefix holds k - 7 ones after it."""
    out = []
    plain = escape_table(book, symbols, k)
    both = (16 << 11) | (16 << 6) | 7
    for p, e in enumerate(plain):
        if e != both:
            out.append(e)
            continue
        rest = k - 7
        ones = 0
        while ones < rest and (p >> (rest - 1 - ones)) & 1:
            ones += 1
        if ones == rest:
            out.append(0)
            continue
        taken = 7 + 2 * ones + 5
        assert taken < 64
        out.append(ESCAPE_FOLDED | taken)
    return out


def escape_word_table(k):
    """Entries of the escape word table: for the k-bit prefix p at the start
    of an escape whose prefix has at most (k - 5) // 2 ones (then prefix, 0
    and word lie within p), the bits it takes (2 ones + 5) in bits 5..0 and
    its value 2^(4 + ones) + word in 14..6; 0x8000 for a longer prefix."""
    out = []
    for p in range(1 << k):
        ones = 0
        while ones < k and (p >> (k - 1 - ones)) & 1:
            ones += 1
        taken = 2 * ones + 5
        if taken > k:
            out.append(0x8000)
            continue
        count = 4 + ones
        word = (p >> (k - taken)) & ((1 << count) - 1)
        value = (1 << count) + word
        assert value < 1 << 9
        out.append(taken | value << 6)
    return out


def sf_value_table(book, symbols, k):
    """Scale factor entries: (difference << 8) | length, 0 for a codeword
    longer than k."""
    out = []
    for p in range(1 << k):
        r = decode(book, symbols, p << (32 - k), k)
        if r is None:
            out.append(0)
        else:
            length, sym = r
            assert -60 <= sym <= 60
            out.append((sym << 8) | length)
    return out


def sf_long_table(book, symbols, k, long_k):
    """(base, entries) of the second scale factor table: base is the first
    k-bit prefix of a codeword longer than k (every later prefix is one too),
    entry i of the table the codeword at the top of the long_k-bit pattern
    (base << (long_k - k)) + i as (difference << 8) | length."""
    first = sf_value_table(book, symbols, k)
    base = first.index(0)
    assert all(v == 0 for v in first[base:]) and all(v != 0 for v in first[:base])
    out = []
    for p in range(base << (long_k - k), 1 << long_k):
        length, sym = decode(book, symbols, p << (32 - long_k), long_k)
        assert k < length <= long_k and -60 <= sym <= 60
        out.append((sym << 8) | length)
    return base, out


def write_rows(w, rows, per_row=12, fmt='{},'):
    """The entries of a table, per_row to a line, and its closing brace."""
    for j in range(0, len(rows), per_row):
        w('    ' + ' '.join(fmt.format(v) for v in rows[j:j + per_row]) + '\n')
    w('};\n\n')


def main():
    sf_book, sf_symbols, books, symbols = parse(sys.argv[1])
    entries = []
    lookups = []
    for name, book, syms, k in ([('scalefactor', sf_book, sf_symbols, SF_BITS)] +
                                [(f'codebook {i + 1}', b, symbols, SPECTRUM_BITS[i])
                                 for i, b in enumerate(books)]):
        start = len(entries)
        entries += table(book, syms, k)
        first, count, cursor = walk_state(book, k)
        lookups.append((name, start, k, first, count, cursor))

    value_entries = []
    value_tables = []
    for i in range(10):
        value_tables.append((len(value_entries), VALUE_BITS[i]))
        value_entries += value_table(i, books[i], symbols, VALUE_BITS[i])

    w = sys.stdout.write
    w('// First-level Huffman lookup tables. Generated, do not edit: made from\n')
    w('// src/noiseless/huffman_tables.cpp by\n')
    w('//   scripts/gen_huffman_lookup.py src/noiseless/huffman_tables.cpp\n')
    w('// (scripts/gen_tables.sh runs every generator).\n')
    w('//\n')
    w('// Entry p of a table of width K: (symbol << 8) | length for a codeword of\n')
    w('// at most K bits at the top of the K-bit prefix p, 0 for a longer one.\n')
    w('#include "noiseless/huffman_lookup.h"\n\n')
    w('namespace fixaac {\n\n')
    w(f'const int32_t HuffmanLookupEntries[{len(entries)}] = {{\n')
    for name, start, k, *_ in lookups:
        w(f'    // {name}, {1 << k} entries from {start}\n')
        rows = entries[start:start + (1 << k)]
        for i in range(0, len(rows), 8):
            w('    ' + ' '.join(f'{v},' for v in rows[i:i + 8]) + '\n')
    w('};\n\n')
    name, start, k, first, count, cursor = lookups[0]
    w('const HuffmanLookup ScaleFactorLookup = {\n')
    w(f'    HuffmanLookupEntries + {start}, {k}, {first}u, {count}u, '
      f'ScaleFactorSymbols + {cursor}, &ScaleFactorCodebook}};\n\n')
    w('const HuffmanLookup SpectrumLookup[11] = {\n')
    for i, (name, start, k, first, count, cursor) in enumerate(lookups[1:]):
        w(f'    {{HuffmanLookupEntries + {start}, {k}, {first}u, {count}u, SpectrumSymbols + '
          f'{cursor}, &SpectrumCodebooks[{i}]}},  // {i + 1}\n')
    w('};\n\n')
    w('// Value tables of codebooks 1..10. Entry p of a table of width K: for a\n')
    w('// codeword at the top of the K-bit prefix p whose sign bits lie within p\n')
    w('// too, the bits taken (codeword and signs, 1..15) in bits 3..0, 0 in 5..4,\n')
    w('// and the signed values: quads as their row of QuadValueRows in 15..6,\n')
    w('// pairs as 5-bit fields y 15..11, z 10..6. 0 for every other prefix.\n')
    for i, (start, k) in enumerate(value_tables):
        w(f'static_assert(kValueTableBits[{i}] == {k});\n')
    w(f'const uint16_t SpectrumValueEntries[{len(value_entries)}] = {{\n')
    for i, (start, k) in enumerate(value_tables):
        w(f'    // codebook {i + 1}, {1 << k} entries from {start}\n')
        rows = value_entries[start:start + (1 << k)]
        for j in range(0, len(rows), 12):
            w('    ' + ' '.join(f'{v},' for v in rows[j:j + 12]) + '\n')
    w('};\n\n')
    w('// The four values w, x, y, z of a quad by its row, the base-5 number of\n')
    w('// their digits w + 2, x + 2, y + 2, z + 2.\n')
    rows = []
    for r in range(625):
        digits = [(r // 5 ** (3 - i)) % 5 - 2 for i in range(4)]
        assert quad_row(digits) == r
        rows.append('{' + ', '.join(str(d) for d in digits) + '}')
    w('const int8_t QuadValueRows[625][4] = {\n')
    for j in range(0, len(rows), 8):
        w('    ' + ' '.join(f'{v},' for v in rows[j:j + 8]) + '\n')
    w('};\n\n')
    w('// Codebook 11: bits taken (codeword and signs) in bits 3..0, 0 in 5..4,\n')
    w('// magnitudes z in 10..6 and y in 15..11 (16: an escape follows); 0 for a\n')
    w('// codeword longer than the prefix.\n')
    w(f'static_assert(kEscapeTableBits == {ESCAPE_BITS});\n')
    rows = escape_table(books[10], symbols, ESCAPE_BITS)
    w(f'const uint16_t EscapeValueEntries[{len(rows)}] = {{\n')
    write_rows(w, rows)
    w('// Codebook 11 with y\'s escape folded into the codeword y = z = 16 (the\n')
    w('// BMI build): as EscapeValueEntries, but that codeword\'s entries, where\n')
    w('// the 0 that ends y\'s escape prefix lies within the prefix, are\n')
    w('// kEscapeFoldedEntry | bits taken (codeword, signs and y\'s escape), and 0\n')
    w('// where it does not.\n')
    w(f'static_assert(kEscapeFoldedEntry == {ESCAPE_FOLDED});\n')
    rows = escape_folded_table(books[10], symbols, ESCAPE_BITS)
    w(f'const uint16_t EscapeFoldedEntries[{len(rows)}] = {{\n')
    write_rows(w, rows)
    w('// Escapes of codebook 11 by their first kEscapeWordBits bits: bits taken\n')
    w('// in 5..0 and the value in 14..6 where the prefix has at most 3 ones,\n')
    w('// else 0x8000.\n')
    w(f'static_assert(kEscapeWordBits == {ESCAPE_WORD_BITS});\n')
    rows = escape_word_table(ESCAPE_WORD_BITS)
    w(f'const uint16_t EscapeWordEntries[{len(rows)}] = {{\n')
    write_rows(w, rows)
    w('// Scale factors by the top kScaleFactorValueBits bits, split in two: the\n')
    w('// codeword length (0 for a longer codeword), on the chain from one\n')
    w('// codeword to the next, and the difference, read beside it.\n')
    w(f'static_assert(kScaleFactorValueBits == {SF_VALUE_BITS});\n')
    rows = sf_value_table(sf_book, sf_symbols, SF_VALUE_BITS)
    w(f'const uint8_t ScaleFactorValueLengths[{len(rows)}] = {{\n')
    write_rows(w, [v & 0xFF for v in rows])
    w(f'const int8_t ScaleFactorValueDifferences[{len(rows)}] = {{\n')
    write_rows(w, [v >> 8 for v in rows])
    base, rows = sf_long_table(sf_book, sf_symbols, SF_VALUE_BITS, SF_LONG_BITS)
    w('// The longer scale factor codewords by the top kScaleFactorLongBits bits,\n')
    w('// from the pattern (kScaleFactorLongBase << (kScaleFactorLongBits -\n')
    w('// kScaleFactorValueBits)) on: (difference << 8) | length.\n')
    w(f'static_assert(kScaleFactorLongBits == {SF_LONG_BITS} && kScaleFactorLongBase == {base});\n')
    w(f'const int16_t ScaleFactorLongEntries[{len(rows)}] = {{\n')
    write_rows(w, rows)
    w('const uint16_t* const SpectrumValues[10] = {\n')
    for i, (start, k) in enumerate(value_tables):
        w(f'    SpectrumValueEntries + {start},  // {i + 1}\n')
    w('};\n\n')
    w('}  // namespace fixaac\n')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes src/state/band_tables.cpp from the swb_offset table data.

Usage: scripts/gen_band_tables.py tests/noiseless/data/swb_offsets.tsv > src/state/band_tables.cpp
"""
import sys

RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000]


def build(rows):
    values, start, bands = [], {}, {}
    for _, rates, offsets in rows:
        offs = [int(x) for x in offsets.split(',')]
        for rate in rates.split(','):
            start[int(rate)] = len(values)
            bands[int(rate)] = len(offs) - 1
        values += offs
    return values, [start[r] for r in RATES], [bands[r] for r in RATES]


def fmt(v, per=16):
    return '\n'.join('    ' + ', '.join(str(x) for x in v[i:i + per]) + ','
                     for i in range(0, len(v), per))


def main():
    rows = [l.rstrip('\n').split('\t') for l in open(sys.argv[1])][1:]
    L, ls, ln = build([r for r in rows if r[0] == 'long'])
    S, ss, sn = build([r for r in rows if r[0] == 'short'])
    j = lambda v: ', '.join(map(str, v))
    sys.stdout.write(f'''// Scale-factor band boundaries (swb_offset) of ISO/IEC 13818-7 for every
// sampling rate. Generated, do not edit: made from
// tests/noiseless/data/swb_offsets.tsv by
//   scripts/gen_band_tables.py tests/noiseless/data/swb_offsets.tsv
// (scripts/gen_tables.sh runs every generator).
#include "state/band_tables.h"

namespace fixaac {{

// 96/88.2 kHz at 0, 64 kHz at 42, 48/44.1 kHz at 90, 32 kHz at 140,
// 24/22.05 kHz at 192, 16/12/11.025 kHz at 240, 8 kHz at 284.
const int16_t SwbOffsetLong[{len(L)}] = {{
{fmt(L)}
}};

// 96/88.2/64 kHz at 0, 48/44.1/32 kHz at 13, 24/22.05 kHz at 28,
// 16/12/11.025 kHz at 44, 8 kHz at 60.
const int16_t SwbOffsetShort[{len(S)}] = {{
{fmt(S)}
}};

const int16_t SwbLongStart[12] = {{{j(ls)}}};
const int16_t SwbShortStart[12] = {{{j(ss)}}};
const uint8_t NumSwbLong[12] = {{{j(ln)}}};
const uint8_t NumSwbShort[12] = {{{j(sn)}}};

}}  // namespace fixaac
''')


if __name__ == '__main__':
    main()

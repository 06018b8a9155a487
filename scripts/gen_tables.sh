#!/usr/bin/env bash
# Regenerates every generated source file from its generator and data:
#   src/state/band_tables.cpp               gen_band_tables.py, tests/noiseless/data/swb_offsets.tsv
#   src/noiseless/huffman_tables.cpp        gen_huffman_tables.py, tests/noiseless/data/huffman.tsv
#   src/noiseless/huffman_lookup_tables.cpp gen_huffman_lookup.py, from huffman_tables.cpp
#   src/spectral/inverse_quant_tables.cpp,
#   src/spectral/tns_tables.cpp             gen_spectral_tables.py, from formulas
#   src/synthesis/twiddle_tables.cpp,
#   src/synthesis/window_tables.cpp         gen_synthesis_tables.py, from formulas
#   src/synthesis/simd_tables.cpp           gen_simd_tables.py, from the two above
# The order matters: the lookup and vector tables are made from the tables
# written before them.
#
# Usage: scripts/gen_tables.sh [--check]
#   --check: afterwards fail (and show the difference) if any generated file
#            differs from what git holds; scripts/test.sh runs this.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
PY="${PYTHON:-python3}"
DATA=tests/noiseless/data
GENERATED=(
    src/state/band_tables.cpp
    src/noiseless/huffman_tables.cpp
    src/noiseless/huffman_lookup_tables.cpp
    src/spectral/inverse_quant_tables.cpp
    src/spectral/tns_tables.cpp
    src/synthesis/twiddle_tables.cpp
    src/synthesis/window_tables.cpp
    src/synthesis/simd_tables.cpp
)

"$PY" scripts/gen_band_tables.py "$DATA/swb_offsets.tsv" > src/state/band_tables.cpp
"$PY" scripts/gen_huffman_tables.py "$DATA/huffman.tsv" > src/noiseless/huffman_tables.cpp
"$PY" scripts/gen_huffman_lookup.py src/noiseless/huffman_tables.cpp \
    > src/noiseless/huffman_lookup_tables.cpp
"$PY" scripts/gen_spectral_tables.py src
"$PY" scripts/gen_synthesis_tables.py twiddle > src/synthesis/twiddle_tables.cpp
"$PY" scripts/gen_synthesis_tables.py window > src/synthesis/window_tables.cpp
"$PY" scripts/gen_simd_tables.py src/synthesis/twiddle_tables.cpp \
    src/synthesis/window_tables.cpp > src/synthesis/simd_tables.cpp

if [[ ${1:-} == --check ]]; then
    if ! git diff --exit-code -- "${GENERATED[@]}"; then
        echo "gen_tables.sh: the generated files above differ from their generators" >&2
        exit 1
    fi
    echo "gen_tables.sh: all ${#GENERATED[@]} generated files are as their generators write them"
fi

#!/usr/bin/env bash
# valgrind memcheck over a handful of streams: the kept seed streams and the
# three smallest kept test streams, each clean and with random bytes changed,
# under the fuzzer's four call plans (both decode calls, odd chunks, resets;
# exact-size heap blocks for input and PCM), plus the kept fuzz findings.
# Driver: fixaac_fuzz_replay, linked against the shared library. Fails on
# any memcheck error, leak, or broken rule.
#
#   scripts/valgrind.sh [BUILD_DIR]      (default: build-robust-valgrind)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-robust-valgrind}"
CORES="$(nproc)"

run() { echo "+ $*"; "$@"; }

command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind not found (apt-get install valgrind)"; exit 1; }
run cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFIXAAC_BUILD_TOOLS=OFF >/dev/null
run cmake --build "$BUILD" --target fixaac_fuzz_replay -j "$CORES"
REPLAY="$BUILD/tests/fuzz/fixaac_fuzz_replay"

streams=("$ROOT"/tests/fuzz/seeds/*.aac)
if compgen -G "$ROOT/tests/streams/data/*.aac" >/dev/null; then
    while IFS= read -r f; do streams+=("$f"); done < <(ls -S -r "$ROOT"/tests/streams/data/*.aac | head -n 3)
fi
VG=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
    --show-leak-kinds=definite,indirect --track-origins=yes --quiet)
run "${VG[@]}" "$REPLAY" --streams --damage 3 "${streams[@]}"
findings=("$ROOT"/tests/fuzz/regressions/*)
if [[ -e "${findings[0]}" ]]; then
    kept=()
    for f in "${findings[@]}"; do [[ "$f" == *.md ]] || kept+=("$f"); done
    if [[ ${#kept[@]} -gt 0 ]]; then run "${VG[@]}" "$REPLAY" "${kept[@]}"; fi
fi
echo "valgrind.sh: memcheck clean on ${#streams[@]} streams"

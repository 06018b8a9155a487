#!/usr/bin/env bash
# Builds the libFuzzer target with clang (-fsanitize=fuzzer,address,undefined,
# no recovery), replays the kept findings, then fuzzes for a bounded time.
# Fails on any finding (crash, sanitizer report, broken rule, leak, timeout).
#
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]     (defaults: 180, build-robust-fuzz)
#
# Then the same for the MP4 reader of the tool (fixaac_mp4_fuzzer): its kept
# findings, seeds from tests/fuzz/mp4_seeds/ and the small files of
# scripts/make_mp4_streams.sh, MP4_FUZZ_SECONDS of fuzzing.
#
# Environment: FUZZ_JOBS (parallel fuzzing processes, default 1),
# FUZZ_MAX_LEN (largest input, default 4096), FIXAAC_STREAMS (a stream set
# already made by scripts/make_streams.sh, to seed from instead of making one),
# MP4_FUZZ_SECONDS (default 60), MP4_FUZZ_MAX_LEN (default 16384).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_TO_RUN="${1:-180}"
BUILD="${2:-$ROOT/build-robust-fuzz}"
JOBS="${FUZZ_JOBS:-1}"
MAX_LEN="${FUZZ_MAX_LEN:-4096}"
CORES="$(nproc)"

run() { echo "+ $*"; "$@"; }

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ not found (apt-get install clang libclang-rt-dev)"; exit 1; }

run cmake -S "$ROOT" -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DFIXAAC_FUZZ=ON -DFIXAAC_BUILD_TESTS=OFF -DFIXAAC_BUILD_TOOLS=OFF >/dev/null
run cmake --build "$BUILD" --target fixaac_decode_fuzzer fixaac_mp4_fuzzer -j "$CORES"
FUZZER="$BUILD/tests/fuzz/fixaac_decode_fuzzer"

# --- seed corpus -------------------------------------------------------------
# Raw streams become fuzz inputs by a prefix that chooses the calls (see
# tests/fuzz/fuzz_driver.h): whole chunks through AAC_DEC_Decode, small odd
# chunks, AAC_DEC_Decode_Frame with OutSize from the chunk, and a mix of both
# calls with a reset.
SEEDS="$BUILD/seeds"
CORPUS="$BUILD/corpus"
ARTIFACTS="$BUILD/artifacts"
rm -rf "$SEEDS" "$ARTIFACTS"
mkdir -p "$SEEDS" "$CORPUS" "$ARTIFACTS" "$BUILD/streams"

# The project's test streams: the set in $FIXAAC_STREAMS if given, else one
# made here by scripts/make_streams.sh (kept between runs of this build dir).
STREAMS=("$ROOT"/tests/fuzz/seeds/*.aac)
SET_DIR="${FIXAAC_STREAMS:-}"
if [[ -z "$SET_DIR" || ! -d "$SET_DIR" ]]; then
    SET_DIR="$BUILD/streams"
    if [[ -f "$ROOT/scripts/make_streams.sh" ]] &&
        ! run timeout 600 bash "$ROOT/scripts/make_streams.sh" "$SET_DIR" >"$BUILD/make_streams.log" 2>&1; then
        echo "fuzz.sh: make_streams.sh failed (see $BUILD/make_streams.log); using the kept seeds only"
    fi
fi
while IFS= read -r f; do STREAMS+=("$f"); done < <(find "$SET_DIR" -maxdepth 1 -type f -name '*.aac' 2>/dev/null | sort)
prefixes=('\x00\x05\x00' '\x10\x01\x40\x03\x10' '\x01\x05\x00' '\x22\x09\x20\x03\x07\xc2\x11')
n=0
for s in "${STREAMS[@]}"; do
    base="$(basename "$s")"
    for i in "${!prefixes[@]}"; do
        { printf '%b' "${prefixes[$i]}"; head -c "$((MAX_LEN - 16))" "$s"; } >"$SEEDS/$base.$i"
        n=$((n + 1))
    done
done
echo "fuzz.sh: $n seed inputs from ${#STREAMS[@]} streams"

# --- kept findings -----------------------------------------------------------
REGRESSIONS=()
for f in "$ROOT"/tests/fuzz/regressions/*; do
    [[ -f "$f" && "$f" != *.md ]] && REGRESSIONS+=("$f")
done
if [[ ${#REGRESSIONS[@]} -gt 0 ]]; then
    run "$FUZZER" -runs=1 "${REGRESSIONS[@]}" >"$BUILD/regressions.log" 2>&1 ||
        { cat "$BUILD/regressions.log"; echo "fuzz.sh: a kept finding fails again"; exit 1; }
    echo "fuzz.sh: ${#REGRESSIONS[@]} kept findings replayed clean"
else
    echo "fuzz.sh: no kept findings to replay"
fi

# --- fuzzing -----------------------------------------------------------------
LOG="$BUILD/fuzz.log"
opts=(-max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2560 -max_len="$MAX_LEN"
      -print_final_stats=1 -artifact_prefix="$ARTIFACTS/" -dict="$ROOT/tests/fuzz/aac.dict")
if [[ "$JOBS" -gt 1 ]]; then opts+=(-fork="$JOBS"); fi
set +e
run "$FUZZER" "${opts[@]}" "$CORPUS" "$SEEDS" >"$LOG" 2>&1
rc=$?
set -e
grep -E '^stat::|Done [0-9]+ runs|#[0-9]+.*DONE' "$LOG" || true
# Executions: the final stats of a single process, or the last progress line
# of the fork mode (which prints no final stats).
execs=$( (grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$LOG" || true) | grep -Eo '[0-9]+$' | tail -n 1 || true)
if [[ -z "$execs" ]]; then
    execs=$( (grep -Eo '^#[0-9]+' "$LOG" || true) | tail -n 1 | tr -d '#')
fi
echo "fuzz.sh: ${SECONDS_TO_RUN}s, ${execs:-0} executions, corpus $(find "$CORPUS" -type f | wc -l) inputs"
found=$(find "$ARTIFACTS" -type f | wc -l)
if [[ $rc -ne 0 || $found -ne 0 ]]; then
    tail -n 80 "$LOG"
    echo "fuzz.sh: FAILED (exit $rc, $found findings in $ARTIFACTS)"
    exit 1
fi
echo "fuzz.sh: decoder: no findings"

# --- the MP4 reader ------------------------------------------------------------
MP4_FUZZER="$BUILD/tests/fuzz/fixaac_mp4_fuzzer"
MP4_SECONDS="${MP4_FUZZ_SECONDS:-60}"
MP4_MAX_LEN="${MP4_FUZZ_MAX_LEN:-16384}"
MP4_SEEDS="$BUILD/mp4_seeds"
MP4_CORPUS="$BUILD/mp4_corpus"
MP4_ARTIFACTS="$BUILD/mp4_artifacts"
rm -rf "$MP4_SEEDS" "$MP4_ARTIFACTS"
mkdir -p "$MP4_SEEDS" "$MP4_CORPUS" "$MP4_ARTIFACTS"
cp "$ROOT"/tests/fuzz/mp4_seeds/* "$MP4_SEEDS"/
if run timeout 300 sh "$ROOT/scripts/make_mp4_streams.sh" "$BUILD/mp4_set" >"$BUILD/make_mp4.log" 2>&1; then
    find "$BUILD/mp4_set" -type f \( -name '*.mp4' -o -name '*.m4a' -o -name '*.3gp' \) -size -"$MP4_MAX_LEN"c \
        -exec cp {} "$MP4_SEEDS"/ \;
else
    echo "fuzz.sh: make_mp4_streams.sh failed (see $BUILD/make_mp4.log); using the kept seeds only"
fi
echo "fuzz.sh: $(find "$MP4_SEEDS" -type f | wc -l) MP4 seed inputs"
MP4_KEPT=()
for f in "$ROOT"/tests/fuzz/mp4_regressions/*; do
    [[ -f "$f" && "$f" != *.md ]] && MP4_KEPT+=("$f")
done
if [[ ${#MP4_KEPT[@]} -gt 0 ]]; then
    run "$MP4_FUZZER" -runs=1 "${MP4_KEPT[@]}" >"$BUILD/mp4_regressions.log" 2>&1 ||
        { cat "$BUILD/mp4_regressions.log"; echo "fuzz.sh: a kept MP4 finding fails again"; exit 1; }
fi
MP4_LOG="$BUILD/mp4_fuzz.log"
set +e
run "$MP4_FUZZER" -max_total_time="$MP4_SECONDS" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=512 \
    -max_len="$MP4_MAX_LEN" -print_final_stats=1 -artifact_prefix="$MP4_ARTIFACTS/" \
    -dict="$ROOT/tests/fuzz/mp4.dict" "$MP4_CORPUS" "$MP4_SEEDS" >"$MP4_LOG" 2>&1
rc=$?
set -e
grep -E '^stat::' "$MP4_LOG" || true
execs=$( (grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$MP4_LOG" || true) | grep -Eo '[0-9]+$' | tail -n 1 || true)
echo "fuzz.sh: MP4 reader: ${MP4_SECONDS}s, ${execs:-0} executions, corpus $(find "$MP4_CORPUS" -type f | wc -l) inputs"
found=$(find "$MP4_ARTIFACTS" -type f | wc -l)
if [[ $rc -ne 0 || $found -ne 0 ]]; then
    tail -n 80 "$MP4_LOG"
    echo "fuzz.sh: FAILED (MP4 reader, exit $rc, $found findings in $MP4_ARTIFACTS)"
    exit 1
fi
echo "fuzz.sh: no findings"

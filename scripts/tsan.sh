#!/usr/bin/env bash
# ThreadSanitizer build of the API tests; runs the concurrency tests (many
# handles in many threads must give the serial PCM, with no data race).
#
#   scripts/tsan.sh [BUILD_DIR]      (default: build-robust-tsan)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-robust-tsan}"
CORES="$(nproc)"

run() { echo "+ $*"; "$@"; }

run cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFIXAAC_SANITIZE=thread \
    -DFIXAAC_BUILD_TOOLS=OFF >/dev/null
run cmake --build "$BUILD" --target fixaac_api_tests -j "$CORES"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
run "$BUILD/tests/fixaac_api_tests" --gtest_filter='Concurrency*'
echo "tsan.sh: no data race, threads gave the serial PCM"

#!/usr/bin/env bash
# The same bits on every architecture: cross-builds the library and its unit
# tests for i386 (i686), aarch64 and s390x (big-endian) with Debian's cross
# compilers, runs them under qemu-user, and runs the whole-stream PCM hash
# test, whose recorded hashes (tests/streams/pcm_hashes.txt) are the x86-64
# ones. GoogleTest for each target is built from /usr/src/googletest.
#
#   scripts/cross_test.sh [ARCH...]      ARCH: i686 aarch64 s390x (default: all)
#
# Environment: CROSS_BUILD (build root, default build-robust-cross),
# FIXAAC_STREAMS (a stream set already made by scripts/make_streams.sh; else
# one is made on the host in CROSS_BUILD/streams).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_ROOT="${CROSS_BUILD:-$ROOT/build-robust-cross}"
CORES="$(nproc)"
ARCHS=("$@")
[[ ${#ARCHS[@]} -eq 0 ]] && ARCHS=(i686 aarch64 s390x)

run() { echo "+ $*"; "$@"; }
mkdir -p "$BUILD_ROOT"

# The stream set is made once, on the host (the encoder and the peers are
# host programs); the emulated tests only read it.
SET="${FIXAAC_STREAMS:-}"
if [[ -z "$SET" ]]; then
    SET="$BUILD_ROOT/streams"
    run bash "$ROOT/scripts/make_streams.sh" "$SET" >"$BUILD_ROOT/make_streams.log" 2>&1 ||
        { tail -n 20 "$BUILD_ROOT/make_streams.log"; echo "cross_test.sh: make_streams.sh failed"; exit 1; }
fi
export FIXAAC_STREAMS="$SET"

# Test binaries and what of each runs under emulation: every unit test,
# except the guard page death test (it re-executes the binary, which qemu-user
# without binfmt cannot do); of the whole-stream tests the PCM hashes and the
# quick damaged-stream cases.
declare -A FILTER=(
    [api]='-GuardPage.TheGuardFaults'
    [streams]='StreamHashes.*:Damage.SeedStreamsDecode:Damage.InvalidHeaders*:Damage.ChannelElement*:Damage.FramesOf*:Damage.AdifHeaderCutShort'
)
FOLDERS=()
for f in bitstream parse noiseless spectral synthesis api streams; do
    compgen -G "$ROOT/tests/$f/*_test.cpp" >/dev/null && FOLDERS+=("$f")
done

failed=()
for arch in "${ARCHS[@]}"; do
    triple="$arch-linux-gnu"
    toolchain="$ROOT/cmake/toolchains/$triple.cmake"
    [[ -f "$toolchain" ]] || { echo "cross_test.sh: no toolchain file for $arch"; exit 2; }
    command -v "$triple-g++" >/dev/null || { echo "cross_test.sh: $triple-g++ missing (apt-get install g++-$triple)"; exit 2; }
    qemu="qemu-$([[ $arch == i686 ]] && echo i386 || echo "$arch")"
    command -v "$qemu" >/dev/null || { echo "cross_test.sh: $qemu missing (apt-get install qemu-user)"; exit 2; }
    B="$BUILD_ROOT/$arch"
    echo "=== $arch"
    # How the target's binaries are run: under qemu-user with the cross
    # sysroot; i386 binaries natively through the sysroot's loader when the
    # kernel runs 32-bit code (a real x86 CPU in 32-bit mode; qemu-i386 7.2
    # hangs on thread creation with this glibc), else under qemu-i386 without
    # the thread tests.
    runner=("$qemu" -L "/usr/$triple")
    extra_api_filter=""
    if [[ $arch == i686 ]]; then
        loader="/usr/$triple/lib/ld-linux.so.2"
        if [[ -x "$loader" ]] && "$loader" --version >/dev/null 2>&1; then
            runner=("$loader" --library-path "/usr/$triple/lib")
        else
            extra_api_filter=":Concurrency.*"
        fi
    fi

    # GoogleTest for the target, built once per build root.
    gtest_config=$(find "$B/gtest" -name GTestConfig.cmake 2>/dev/null | head -n 1 || true)
    if [[ -z "$gtest_config" ]]; then
        run cmake -S /usr/src/googletest -B "$B/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
            -DCMAKE_INSTALL_PREFIX="$B/gtest" >/dev/null
        run cmake --build "$B/gtest-build" -j "$CORES" >/dev/null
        run cmake --install "$B/gtest-build" >/dev/null
        gtest_config=$(find "$B/gtest" -name GTestConfig.cmake | head -n 1)
    fi

    run cmake -S "$ROOT" -B "$B/fixaac" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DGTest_DIR="$(dirname "$gtest_config")" -DFIXAAC_BUILD_TOOLS=OFF -DFIXAAC_WERROR=ON \
        -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
    if ! run cmake --build "$B/fixaac" -j "$CORES" --target fixaac fixaac_test_support; then
        failed+=("$arch:library")
        continue
    fi
    # Each test binary on its own, so that one that does not build for this
    # target is reported and the others still run.
    for f in "${FOLDERS[@]}"; do
        if ! run cmake --build "$B/fixaac" -j "$CORES" --target "fixaac_${f}_tests" >"$B/build_$f.log" 2>&1; then
            grep -E 'error' "$B/build_$f.log" | head -n 5
            failed+=("$arch:$f(build)")
            continue
        fi
        bin="$B/fixaac/tests/fixaac_${f}_tests"
        args=(--gtest_brief=1)
        filter="${FILTER[$f]:-}"
        [[ $f == api ]] && filter="$filter$extra_api_filter"
        [[ -n "$filter" ]] && args+=("--gtest_filter=$filter")
        if ! run timeout 900 "${runner[@]}" "$bin" "${args[@]}"; then
            failed+=("$arch:$f")
        fi
    done
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "cross_test.sh: FAILED: ${failed[*]}"
    exit 1
fi
echo "cross_test.sh: ${ARCHS[*]}: every unit test passed and every PCM hash equals the x86-64 one"

#!/usr/bin/env bash
# Builds fixaac and runs every test: a Release build with warnings as errors,
# an AddressSanitizer + UndefinedBehaviorSanitizer build of the whole suite,
# and the robustness stages (fuzzing, ThreadSanitizer, valgrind, cross-
# architecture runs under qemu-user).
#
# Run as root on a fresh Debian machine, it first installs the Debian
# packages the tests need (scripts/debian-packages.txt); run as another user,
# it names the missing packages and stops.
#
# Usage: scripts/test.sh [stage...]   stages: deps tables release asan robust (default: all)
#   tables: scripts/gen_tables.sh --check, every generated file as its
#           generator writes it (fails on any difference)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
STAGES=("$@")
[ ${#STAGES[@]} -eq 0 ] && STAGES=(deps tables release asan robust)

want() { local s; for s in "${STAGES[@]}"; do [ "$s" = "$1" ] && return 0; done; return 1; }
step() { printf '\n=== %s (at %d s)\n' "$*" "$SECONDS"; }

install_deps() {
    local missing=() pkg
    while read -r pkg; do
        pkg="${pkg%%#*}"; pkg="${pkg// /}"
        [ -z "$pkg" ] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/debian-packages.txt"
    [ ${#missing[@]} -eq 0 ] && { echo "all Debian packages present"; return 0; }
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "missing Debian packages: ${missing[*]}" >&2
        echo "install them (as root: apt-get install ${missing[*]}) or run this script as root" >&2
        exit 2
    fi
}

build_and_test() {  # dir, extra cmake args...
    local dir="$1"; shift
    # FIXAAC_GSTREAMER=ON: a missing GStreamer package fails here, loudly.
    cmake -S "$ROOT" -B "$dir" -DFIXAAC_WERROR=ON -DFIXAAC_GSTREAMER=ON "$@"
    cmake --build "$dir" -j "$JOBS"
    (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 1500)
}

if want deps; then step "Debian packages"; install_deps; fi
if want tables; then
    step "Generated tables regenerate unchanged"
    "$ROOT/scripts/gen_tables.sh" --check
fi
if want release; then
    step "Release build and tests"
    build_and_test "$ROOT/build/ci-release" -DCMAKE_BUILD_TYPE=Release
fi
if want asan; then
    step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
    build_and_test "$ROOT/build/ci-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DFIXAAC_SANITIZE=address,undefined
fi
if want robust; then
    for script in fuzz.sh tsan.sh valgrind.sh cross_test.sh; do
        if [ -x "$ROOT/scripts/$script" ]; then
            step "scripts/$script"
            "$ROOT/scripts/$script"
        fi
    done
fi
step "all tests passed"

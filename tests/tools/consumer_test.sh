#!/bin/sh
# fixaac as a part of other projects:
#  1. configured with -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
#     it builds the library and the tool (and no test), which decodes the
#     sample; it installs into a temporary prefix;
#  2. the consumer project links fixaac::fixaac and fixaac::fixaac_static
#     from that prefix through find_package;
#  3. the same consumer takes fixaac in with add_subdirectory: the parent's
#     CMAKE_BUILD_TYPE stays unset, no fixaac tests, nothing of fixaac in
#     its installation.
# The hosts' PCM must equal the tool's.
#
# usage: consumer_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -eu
src=$1 cc=$2 cxx=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/fixaac-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "consumer_test: $*" >&2; exit 1; }
jobs=${JOBS:-4}
sample=$src/samples/sample.aac
consumer=$src/tests/tools/consumer

# 1.
cmake -S "$src" -B "$work/lib" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" > "$work/lib.log" 2>&1 ||
  { cat "$work/lib.log"; fail "configure without tests"; }
grep -Eq 'Found GTest|find GTest|GTestConfig' "$work/lib.log" && { cat "$work/lib.log"; fail "the configure looked for GoogleTest"; }
grep -A4 'not used by the project' "$work/lib.log" | grep -q BUILD_TESTING && fail "BUILD_TESTING is ignored"
cmake --build "$work/lib" -j "$jobs" > "$work/libb.log" 2>&1 || { tail -n 40 "$work/libb.log"; fail "build without tests"; }
[ -d "$work/lib/tests" ] && fail "a build without tests has a tests directory"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$work/lib/CMakeCache.txt" || fail "the top-level default is not Release"
"$work/lib/tools/fixaac" -q --raw "$sample" -o "$work/tool.raw" || fail "the tool of the build without tests"
cmake --install "$work/lib" --prefix "$work/prefix" > "$work/inst.log" 2>&1 || { cat "$work/inst.log"; fail "install"; }
find "$work/prefix" -name 'libfixaac.a' | grep -q . || fail "the static library is not installed"

# Configures and builds the consumer in DIR (WHAT names the way) with the
# given cache entries, and checks the parent's build type and the hosts' PCM.
consume() {  # dir, what, cmake -D arguments...
  dir=$1 what=$2
  shift 2
  cmake -S "$consumer" -B "$dir" "$@" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    > "$dir.log" 2>&1 || { cat "$dir.log"; fail "consumer configure through $what"; }
  cmake --build "$dir" -j "$jobs" > "$dir.build.log" 2>&1 ||
    { tail -n 40 "$dir.build.log"; fail "consumer build through $what"; }
  if grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=.' "$dir/CMakeCache.txt"; then
    fail "$what: CMAKE_BUILD_TYPE set in the parent's cache"
  fi
  for h in host_shared host_static; do
    "$dir/$h" "$sample" "$work/$h.raw" || fail "$what: $h failed"
    cmp -s "$work/$h.raw" "$work/tool.raw" || fail "$what: $h PCM differs from the tool's"
  done
}

# 2.
consume "$work/pkg" find_package -DFIXAAC_USE=package -DCMAKE_PREFIX_PATH="$work/prefix"
# 3.
consume "$work/sub" add_subdirectory -DFIXAAC_USE=subdir -DFIXAAC_SOURCE="$src"
cmake --install "$work/sub" --prefix "$work/subprefix" > "$work/subinst.log" 2>&1 || true
[ -e "$work/subprefix/include/fixaac" ] && fail "add_subdirectory: fixaac installed itself with the parent"
echo "consumer_test: ok (a build without tests; find_package and add_subdirectory consumers, shared and static)"

#!/bin/sh
# Runs the README's first command (build the library and the tool, then
# decode the sample to a WAV) in a fresh copy of the tree: the files git
# tracks plus new ones it does not ignore, so no build directory comes along.
# The command must build no tests, so that it works on a machine with only a
# compiler and CMake.
#
# usage: fresh_clone_test.sh SOURCE_DIR
set -eu
src=$1
line='cmake -S . -B build -DBUILD_TESTING=OFF && cmake --build build -j && build/tools/fixaac samples/sample.aac -o sample.wav'
if [ -f "$src/README.md" ]; then
  # The first line of the first fenced code block, when there is one.
  first=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside { print; exit }' "$src/README.md")
  [ -n "$first" ] && line=$first
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/fixaac-fresh.XXXXXX")
trap 'rm -rf "$work"' EXIT
if git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
     tar --null -T - --ignore-failed-read -cf - 2> /dev/null) | tar -xf - -C "$work"
else
  (cd "$src" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$work"
fi
rm -f "$work"/*.wav  # a WAV left in the source tree must not pass for the result
echo "fresh_clone_test: running: $line"
(cd "$work" && sh -c "$line") > "$work/log" 2>&1 || { tail -n 50 "$work/log"; echo "fresh_clone_test: the command failed" >&2; exit 1; }
[ -d "$work/build/tests" ] && { echo "fresh_clone_test: the first command built the tests" >&2; exit 1; }
wav=$(cd "$work" && ls -1 ./*.wav 2> /dev/null | head -n 1)
[ -n "$wav" ] || { echo "fresh_clone_test: no WAV file written" >&2; exit 1; }
ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 "$work/$wav" | grep -qx '44100,2' ||
  { echo "fresh_clone_test: $wav is not 44100 Hz stereo" >&2; exit 1; }
echo "fresh_clone_test: ok ($wav, $(wc -c < "$work/$wav") bytes)"

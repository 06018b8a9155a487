#!/bin/sh
# Installs the build tree into a temporary prefix, checks the layout, builds
# host.c against the installation twice (pkg-config, find_package) and runs
# both hosts and the installed tool on the sample stream.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER [SANITIZE]
set -eu
build=$1 src=$2 cc=$3 sanitize=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/fixaac-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install_test: $*" >&2; exit 1; }

san_flags=
[ -n "$sanitize" ] && san_flags="-fsanitize=$sanitize"

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }

pc=$(find "$prefix" -name fixaac.pc)
[ -n "$pc" ] || fail "no fixaac.pc installed"
libdir=$(dirname "$(dirname "$pc")")
[ -f "$prefix/include/fixaac/fixaac.h" ] || fail "header missing"
[ -x "$prefix/bin/fixaac" ] || fail "tool missing"
[ -f "$libdir/cmake/fixaac/fixaacConfig.cmake" ] || fail "CMake package config missing"
# The SONAME chain: libfixaac.so -> libfixaac.so.1 -> libfixaac.so.1.x.y
[ -L "$libdir/libfixaac.so" ] || fail "libfixaac.so is not a link"
soname=$(readlink "$libdir/libfixaac.so")
[ "$soname" = libfixaac.so.1 ] || fail "libfixaac.so points at $soname"
[ -L "$libdir/libfixaac.so.1" ] || fail "libfixaac.so.1 is not a link"
real=$(readlink "$libdir/libfixaac.so.1")
[ -f "$libdir/$real" ] && [ ! -L "$libdir/$real" ] || fail "libfixaac.so.1 -> $real is not the library"
objdump -p "$libdir/$real" | grep -q 'SONAME *libfixaac.so.1$' || fail "SONAME is not libfixaac.so.1"

# The GStreamer plugin, when built, goes to the prefix's plugin directory
# and loads from there (it carries its own copy of the library). The tools
# are not sanitized, so a sanitized plugin is only looked for.
if [ -f "$build/gst/libgstfixaac.so" ]; then
  plugin=$libdir/gstreamer-1.0/libgstfixaac.so
  [ -f "$plugin" ] || fail "the GStreamer plugin is not in $libdir/gstreamer-1.0"
  if [ -z "$sanitize" ]; then
    GST_PLUGIN_PATH=$libdir/gstreamer-1.0 GST_REGISTRY=$work/registry.bin \
      gst-inspect-1.0 fixaacdec > "$work/inspect.txt" 2>&1 || fail "gst-inspect-1.0 fixaacdec failed"
    grep -q "$plugin" "$work/inspect.txt" || fail "gst-inspect-1.0 does not show the installed plugin"
  fi
fi

sample=$src/samples/sample.aac
# The installed tool finds its library through its relative RPATH.
env -u LD_LIBRARY_PATH "$prefix/bin/fixaac" -q --raw "$sample" -o "$work/tool.raw" || fail "installed tool failed"
"$prefix/bin/fixaac" --version | grep -q 'libfixaac 378851' || fail "installed tool --version"

# 1. pkg-config
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs fixaac) || fail "pkg-config fixaac"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $san_flags "$src/tests/tools/host/host.c" $flags \
  -Wl,-rpath,"$libdir" -o "$work/host_pc" || fail "host build through pkg-config"
"$work/host_pc" "$sample" "$work/pc.raw" || fail "pkg-config host run"
cmp "$work/pc.raw" "$work/tool.raw" || fail "pkg-config host PCM differs from the tool's"

# 2. find_package
cmake -S "$src/tests/tools/host" -B "$work/hb" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" \
  > "$work/hb.log" 2>&1 || { cat "$work/hb.log"; fail "host configure through find_package"; }
cmake --build "$work/hb" > "$work/hbb.log" 2>&1 || { cat "$work/hbb.log"; fail "host build through find_package"; }
"$work/hb/host" "$sample" "$work/cm.raw" || fail "find_package host run"
cmp "$work/cm.raw" "$work/tool.raw" || fail "find_package host PCM differs from the tool's"
echo "install_test: ok ($(wc -c < "$work/tool.raw") PCM bytes from each of tool, pkg-config host, find_package host)"

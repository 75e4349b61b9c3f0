#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds the tiny host against the installed
# tree twice, once with pkg-config and once with find_package, and runs both.
# Usage: InstallTest.sh <build dir> <C compiler> <C generator> [extra compile and link flags]
set -euo pipefail
build=$1
cc=$2
generator=$3
extra=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

soname=$(objdump -p "$prefix"/lib*/libnorvabank.so | awk '$1 == "SONAME" { print $2 }')
case "$soname" in
  libnorvabank.so.[0-9]*) ;;
  *) echo "SONAME without a version: '$soname'"; exit 1 ;;
esac

pcfile=$(find "$prefix" -name norvabank.pc)
[ -n "$pcfile" ] || { echo "no norvabank.pc under $prefix"; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pcfile")
libdir=$(pkg-config --variable=libdir norvabank)
# shellcheck disable=SC2046,SC2086
"$cc" $extra -o "$work/host-pc" "$here/host.c" $(pkg-config --cflags --libs norvabank) -Wl,-rpath,"$libdir"
"$work/host-pc"

# shellcheck disable=SC2086
cmake -S "$here/findpackage" -B "$work/host-cmake" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/host"

#!/usr/bin/env bash
# Installs the built library into a temporary prefix and runs a small host of it through every
# route that README.md gives: find_package(vfs); the pkg-config command lines of README.md for a
# C++ and a C host; the Python binding that cmake --install put under the prefix; and the binding
# that README.md's pip line installs into a fresh virtual environment (which carries the
# installed library, found through pkg-config). No route may need VFS_LIBRARY or LD_LIBRARY_PATH.
# Usage: consume.sh BUILD_DIR SOURCE_DIR CXX CC
set -euo pipefail
build=$1 source=$2 cxx=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset VFS_LIBRARY LD_LIBRARY_PATH
version=$(sed -n 's/^#define VFS_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
  "$source/include/vfs.h" | paste -sd.)

cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== CMake package"
cmake -S "$source/tests/install/consumer" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
(cd "$work" && "$work/cmake/consumer")

# The very command lines that README.md shows to hosts, with the compiler of this build.
readme_line() {
  local line
  line=$(grep -m1 "^$1 " "$source/README.md") || { echo "README.md has no '$1' line" >&2; exit 1; }
  printf '%s\n' "$line"
}
libdir=$(dirname "$(find "$prefix" -name vfs.pc -print -quit)")
export PKG_CONFIG_PATH=$libdir
echo "== pkg-config, C++"
cp "$source/tests/install/consumer/consumer.cc" "$work/my_game.cc"
line=$(readme_line "c++ my_game.cc")
(cd "$work" && eval "${line/#c++ /$cxx } -o my_game" && ./my_game)
echo "== pkg-config, C"
cp "$source/tests/install/consumer/consumer.c" "$work/host.c"
line=$(readme_line "cc -std=c99 host.c")
(cd "$work" && eval "${line/#cc /$cc } -o host" && ./host)

echo "== Python, installed by cmake --install"
location=$(find "$prefix" -path '*/vfs/_location.py' -print -quit)
[ -n "$location" ] || { echo "cmake --install put no Python binding under $prefix" >&2; exit 1; }
(cd "$work" && PYTHONPATH=$(dirname "$(dirname "$location")") /usr/bin/python3 \
  "$source/tests/install/consumer/consumer.py" "$version" "$prefix")

echo "== Python, pip install"
/usr/bin/python3 -c 'import ensurepip' 2>/dev/null ||
  { echo "python3 has no venv with pip: install python3-venv (scripts/deps.sh does)" >&2; exit 1; }
line=$(readme_line "python3 -m venv venv")
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1  # nothing from the network
(cd "$work" && eval "${line//bindings\/python/$source/bindings/python}" >/dev/null)
(cd "$work" && venv/bin/python3 "$source/tests/install/consumer/consumer.py" "$version" "$work/venv")

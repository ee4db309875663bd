#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds and runs a small host against it
# twice: through find_package(vfs), and through the pkg-config command line that README.md gives.
# Usage: consume.sh BUILD_DIR SOURCE_DIR CXX
set -euo pipefail
build=$1 source=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

# CMake package.
cmake -S "$source/tests/install/consumer" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
(cd "$work" && "$work/cmake/consumer")

# pkg-config, with the very line that README.md shows to hosts.
line=$(grep -m1 '^c++ my_game.cc ' "$source/README.md")
[ -n "$line" ] || { echo "README.md has no pkg-config build line" >&2; exit 1; }
cp "$source/tests/install/consumer/consumer.cc" "$work/my_game.cc"
libdir=$(dirname "$(find "$prefix" -name vfs.pc -print -quit)")
(
  cd "$work"
  export PKG_CONFIG_PATH=$libdir
  eval "${line/#c++ /$cxx } -o my_game"
  ./my_game
)

#!/usr/bin/env bash
# Builds a host project that takes libvfs through FetchContent, with the static library, and
# checks that the build makes the library and the host and nothing else (no tests, tools,
# examples or benchmarks), then runs the host.
# Usage: build_as_subproject.sh SOURCE_DIR CXX
set -euo pipefail
source=$1 cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source/tests/subproject" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Release -DVFS_SOURCE="$source" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$work/build" -j 4 >"$work/build.log"
# Ninja's steps: "[i/n] Building CXX object ...", "[i/n] Linking CXX static library ...".
linked=$(sed -n 's/^\[[0-9]*\/[0-9]*\] Linking [A-Z]* [a-z ]* //p' "$work/build.log" | sort)
steps=$(grep -c '^\[[0-9]*/[0-9]*\] ' "$work/build.log")
compiled=$(grep -c '^\[[0-9]*/[0-9]*\] Building ' "$work/build.log")
echo "$steps steps, $compiled compilations; linked: $(echo $linked)"
expected=$(printf '%s\n' _deps/vfs-build/libvfs.a host | sort)
if [ "$linked" != "$expected" ]; then
  echo "the subproject build linked more than the library and its host:" >&2
  echo "$linked" >&2
  exit 1
fi
if grep '^\[[0-9]*/[0-9]*\] Building ' "$work/build.log" | grep -v -e 'vfs_objects\.dir' \
    -e 'host\.dir'; then
  echo "the subproject build compiled the files above for something other than the library" >&2
  exit 1
fi
(cd "$work" && "$work/build/host")

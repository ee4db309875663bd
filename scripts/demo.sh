#!/usr/bin/env bash
# The demo: builds the library and paktool, packs examples/assets/ into a package, lists it, reads a
# file back, deletes and re-adds one, checks the package, and lets the example host read the same
# package through the public API from a working directory beside ../resources/: a text, an image,
# credits parsed from a stream, the package under a patch mounted above it, and a missing file.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVFS_BUILD_TESTS=OFF >/dev/null
cmake --build build-demo -j "$jobs" >/dev/null
paktool=$top/build-demo/tools/paktool
host=$top/build-demo/examples/example_host

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/resources" "$demo/work"
pak=$demo/resources/demo.pak

step() { printf '\n$ %s\n' "$*"; "$@"; }
fails() { printf '\n$ %s\n' "$*"; if "$@"; then echo "(expected a failure)"; exit 1; fi; }
step "$paktool" create "$pak"
step "$paktool" add "$pak" -r examples/assets
step "$paktool" ls "$pak" -r -l
step "$paktool" cat "$pak" docs/readme.txt
step "$paktool" rm "$pak" textures/checker.bmp
step "$paktool" add "$pak" examples/assets/textures/checker.bmp --name textures/checker.bmp
step "$paktool" info "$pak"
step "$paktool" check "$pak"
printf 'This readme comes from the patch package.\n' >"$demo/readme.txt"
step "$paktool" create "$demo/patch.pak"
step "$paktool" add "$demo/patch.pak" "$demo/readme.txt" --name docs/readme.txt
cd "$demo/work"
step "$host"
step "$host" "textures\\checker.bmp"
step "$host" text/credits/team.txt
step "$host" -m ../resources/demo.pak -m ../patch.pak@10 docs/readme.txt
fails "$host" docs/missing.txt

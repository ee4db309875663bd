#!/usr/bin/env bash
# Makes the two packages that the C and Python hosts mount, in DIR:
#   base.pak   data/level.txt "base level\n", data/base_only.txt, docs/readme.txt
#   patch.pak  data/level.txt "patched level\n"
# Usage: make_packages.sh PAKTOOL DIR [EMULATOR]
set -euo pipefail
paktool=$1
dir=$2
emulator=${3:-}
rm -rf "$dir"
mkdir -p "$dir/src/base/data" "$dir/src/base/docs" "$dir/src/patch/data"
printf 'base level\n' >"$dir/src/base/data/level.txt"
printf 'only in base\n' >"$dir/src/base/data/base_only.txt"
printf 'line1\nline2\n' >"$dir/src/base/docs/readme.txt"
printf 'patched level\n' >"$dir/src/patch/data/level.txt"
$emulator "$paktool" create "$dir/base.pak" -q -r "$dir/src/base"
$emulator "$paktool" create "$dir/patch.pak" -q -r "$dir/src/patch"

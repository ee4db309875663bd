#!/usr/bin/env bash
# The quick check of a change, before the full scripts/test.sh: one build (g++, RelWithDebInfo,
# warnings as errors) in a build directory that later runs reuse, every test of it through ctest,
# the formatting of the lines changed since BASE (scripts/format_check.sh) and the layering of the
# sources (the layering_* tests). The layering and the formatting run first, as they need no build;
# every step runs even after one has failed, and the summary names those that failed.
#   scripts/check.sh [BASE]      (VFS_BUILD_DIR: the build directory, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-format
build=${VFS_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
started=$(date +%s)
failed=()

step() {  # step NAME COMMAND...: runs the command; remembers NAME and returns 1 when it fails
  local name=$1 began
  shift
  began=$(date +%s)
  echo "== $name"
  if "$@"; then
    echo "== $name: passed ($(($(date +%s) - began)) s)"
  else
    echo "== $name: FAILED ($(($(date +%s) - began)) s)"
    failed+=("$name")
    return 1
  fi
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFS_WERROR=ON >/dev/null
step layering ctest --test-dir "$build" --output-on-failure -R '^layering_' || true
step format scripts/format_check.sh "$@" || true
if step build cmake --build "$build" -j "$jobs"; then
  step tests ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^layering_' || true
fi

echo "check: $(($(date +%s) - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "check FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "check passed: build, tests, format of the changed lines, layering"

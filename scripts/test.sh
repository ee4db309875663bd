#!/usr/bin/env bash
# Builds the project five times (plain with g++, with AddressSanitizer + UndefinedBehaviorSanitizer,
# with ThreadSanitizer, plain with clang, and for Windows with MinGW-w64), warnings as errors, and
# runs every test in each build: the Windows one under Wine, with a check that its paktool.exe and
# the native paktool exchange packages byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang windows
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFS_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVFS_SANITIZE=ON -DVFS_WERROR=ON
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ThreadSanitizer: every test, the multi-threaded stress test among them (VFS_STRESS_SEED and
# VFS_STRESS_SCALE pass through). Optimized, as the instrumented code runs several times slower.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFS_SANITIZE=thread \
  -DVFS_WERROR=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVFS_WERROR=ON
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs"

# Windows: vfs.dll, paktool.exe, the example host and every test, run through Wine in a prefix of
# the build's own.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFS_WERROR=ON -DVFS_HOST_PAKTOOL="$PWD/build/tools/paktool"
cmake --build build-windows -j "$jobs"
started=$(date +%s)
# One Wine server and its services for the whole run, started apart from ctest: the tests' own Wine
# processes then neither race a server that is shutting down nor leave services holding ctest's
# output open.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true  # a server of this prefix left from an interrupted run
wineserver -p
wineboot -i >/dev/null 2>&1 </dev/null
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir build-windows --output-on-failure -j "$jobs"
echo "Windows tests under Wine: $(($(date +%s) - started)) s (the prefix's set-up included)"
echo "all tests passed (g++, ASan/UBSan, TSan, clang and Windows builds)"

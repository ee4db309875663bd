#!/usr/bin/env bash
# Builds the project three times (plain with g++, with AddressSanitizer + UndefinedBehaviorSanitizer,
# and plain with clang), warnings as errors, and runs every test in each build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVFS_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVFS_SANITIZE=ON -DVFS_WERROR=ON
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVFS_WERROR=ON
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs"
echo "all tests passed (g++, sanitizer and clang builds)"

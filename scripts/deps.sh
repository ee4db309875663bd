#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing.
# Usage: scripts/deps.sh [extra packages...]
#   scripts/deps.sh windows   also the MinGW-w64 cross compiler, Wine and GoogleTest's sources
set -euo pipefail
want=(cmake ninja-build g++ pkg-config libgtest-dev python3-pytest)
# xxhash.h, compiled into the library for the stored files' content hash (no run-time library).
want+=(libxxhash-dev)
# A virtual environment with pip, for the pip route of the install test.
want+=(python3-venv)
# strace, for the paktool test that records the order of its syncs and renames.
want+=(strace)
for p in "$@"; do
  if [ "$p" = windows ]; then
    want+=(g++-mingw-w64-x86-64-posix googletest wine wine64)
  else
    want+=("$p")
  fi
done
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

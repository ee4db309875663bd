#!/usr/bin/env bash
# Runs the C host in a fresh directory beside its two packages.
# Usage: run_c_api_test.sh PAKTOOL PROGRAM WORKDIR [EMULATOR]
# EMULATOR (wine for a Windows build) runs both programs when it is given.
set -euo pipefail
here=$(dirname "$0")
emulator=${4:-}
bash "$here/make_packages.sh" "$1" "$3" "$emulator"
mkdir -p "$3/work"
cd "$3/work"
$emulator "$2" ../base.pak ../patch.pak

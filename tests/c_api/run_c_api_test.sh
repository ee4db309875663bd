#!/usr/bin/env bash
# Runs the C host in a fresh directory beside its two packages.
# Usage: run_c_api_test.sh PAKTOOL PROGRAM WORKDIR
set -euo pipefail
here=$(dirname "$0")
bash "$here/make_packages.sh" "$1" "$3"
mkdir -p "$3/work"
cd "$3/work"
"$2" ../base.pak ../patch.pak

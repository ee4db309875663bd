#!/usr/bin/env bash
# Runs the example host over a base and a patch package: the copy of the package mounted with the
# higher priority is read, and a missing file or package is reported with the library's text.
# Usage: run_example_host.sh PAKTOOL EXAMPLE_HOST WORKDIR [EMULATOR]
set -euo pipefail
paktool=$1 host=$2 dir=$3 emulator=${4:-}
bash "$(dirname "$0")/../c_api/make_packages.sh" "$paktool" "$dir" "$emulator"
cd "$dir"
expect() {  # expect STATUS TEXT ARGS...: the exit status, and TEXT in the output
  local status=$1 text=$2 out rc=0
  shift 2
  out=$($emulator "$host" "$@" 2>&1) || rc=$?
  if [ "$rc" -ne "$status" ] || [[ "$out" != *"$text"* ]]; then
    printf 'example_host %s: exit %d, wanted %d and "%s" in:\n%s\n' "$*" "$rc" "$status" "$text" \
      "$out" >&2
    exit 1
  fi
}
expect 0 "1  patched level" -m base.pak -m patch.pak@10 data/level.txt
expect 0 "1  base level" -m base.pak@20 -m patch.pak@10 data/level.txt
expect 1 "not stored: data/missing.txt (code 3, not stored)" -m base.pak data/missing.txt
expect 1 "no such file" -m none.pak data/level.txt

#!/usr/bin/env bash
# Two builds of paktool for two systems (here the build machine's and a Windows one run through an
# emulator) exchange packages: each makes a package of the same tree, the two are the same bytes,
# and each tool lists, reads, extracts and checks the other's package with the same answers.
# Usage: exchange.sh NATIVE_PAKTOOL OTHER_PAKTOOL EMULATOR WORKDIR
set -euo pipefail
native=$1
other=$2
emulator=$3
work=$4
rm -rf "$work"
mkdir -p "$work/tree/docs" "$work/tree/textures/world" "$work/tree/empty"
cd "$work"
printf 'hello\nworld\n' >tree/docs/readme.txt
head -c 70000 /dev/urandom >tree/textures/world/rock.dds
printf '' >tree/empty/nothing.bin
printf 'crlf\r\nand a lone \n line\r\n' >tree/docs/lines.txt
# The same times on every file, so that both packages record the same ones.
find tree -type f -exec touch -d '2001-02-03 04:05:06.1234567 UTC' {} +

run_native() { "$native" "$@"; }
run_other() { $emulator "$other" "$@"; }

fail() {
  echo "exchange: $*" >&2
  exit 1
}

run_native create native.pak -q -r tree --prefix data/
run_other create other.pak -q -r tree --prefix data/
cmp native.pak other.pak || fail "the two tools made different packages of one tree"

for pak in native.pak other.pak; do
  for tool in run_native run_other; do
    $tool check "$pak" >/dev/null || fail "$tool check $pak"
    $tool ls "$pak" -r -l >"$pak.$tool.ls"
    $tool cat "$pak" docs/lines.txt >"$pak.$tool.cat"
    cmp "$pak.$tool.cat" tree/docs/lines.txt || fail "$tool cat $pak: other bytes"
    rm -rf "out.$tool"
    $tool extract "$pak" -q -o "out.$tool"
    diff -r tree "out.$tool" >/dev/null || fail "$tool extract $pak: other files"
  done
  cmp "$pak.run_native.ls" "$pak.run_other.ls" || fail "the tools list $pak differently"
done

# Edits made by one tool read back by the other, and both tools still make the same bytes.
cp native.pak edited_native.pak
cp native.pak edited_other.pak
run_native rm edited_native.pak docs/readme.txt
run_other rm edited_other.pak docs/readme.txt
cmp edited_native.pak edited_other.pak || fail "the tools remove a file differently"
run_other check edited_native.pak >/dev/null || fail "the other tool rejects the native edit"
run_native check edited_other.pak >/dev/null || fail "the native tool rejects the other edit"
echo "exchange: both tools make, list, read, extract and check the same packages"

#!/usr/bin/env bash
# Measures how the library stands up to damaged packages, failing disks and crashes, and writes
# docs/robustness.md from the figures (nothing in it is typed by hand):
#   - each fuzz target runs for SECONDS (default 600) through tests/fuzz/run, then one pass over
#     its corpus measures the coverage of src/; fuzz_damage writes its counts for the report;
#   - the scenario tests (ctest -L scenarios: crash simulation, crash repair, fault injection,
#     power cuts, lifecycle stress, stress, threads, processes) and the bounded-walk tests run
#     with VFS_ROBUSTNESS_FIGURES set, so that they write their figures for the report; the
#     power-cut test tries VFS_POWER_CUT_STATES states per run of writes and unit (default here
#     4096, in CI 48).
# The exit status is non-zero when a test or a fuzz target failed; the report is written anyway
# and says so.
#   scripts/robustness.sh [SECONDS]      (VFS_BUILD_DIR: the test build, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-600}
build=${VFS_BUILD_DIR:-build}
targets="fuzz_open_read fuzz_ops fuzz_damage"
scripts/deps.sh python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=passed

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
echo "== the scenarios (crash, repair, fault, power cuts, lifecycle stress, stress, threads, processes), bounded walks"
figures=(env VFS_ROBUSTNESS_FIGURES="$work/figures.txt"
  VFS_POWER_CUT_STATES="${VFS_POWER_CUT_STATES:-4096}")
if ! { "${figures[@]}" ctest --test-dir "$build" -L scenarios --output-on-failure -j 2 &&
  "${figures[@]}" ctest --test-dir "$build" -R '^BoundedWalksTest[.]' --output-on-failure; } \
  >"$work/tests.log" 2>&1; then
  status="failed: the robustness tests (see their output above)"
  grep -v '^===VFS' "$work/tests.log" | tail -n 40
fi

# shellcheck disable=SC2086
if ! VFS_ROBUSTNESS_FIGURES="$work/figures.txt" tests/fuzz/run "$seconds" $targets; then
  status="failed: a fuzz target (see build-fuzz/findings/)"
fi
for t in $targets; do
  echo "== coverage of $t's corpus"
  corpus=$top/build-fuzz/corpus-work/$t
  mkdir -p "$corpus"
  (cd "$work" && "$top/build-fuzz/tests/fuzz/$t" -runs=0 -print_coverage=1 -timeout=10 \
    -rss_limit_mb=2048 "$corpus" "$top/tests/fuzz/corpus/${t#fuzz_}") \
    >"$top/build-fuzz/$t.coverage" 2>&1 ||
    { [ "$status" != passed ] || status="failed: the coverage pass of $t"; }
done

python3 scripts/robustness_report.py --figures "$work/figures.txt" --fuzz-dir build-fuzz \
  --seconds "$seconds" --status "$status" --targets "$targets" --svg-dir docs >docs/robustness.md
echo "wrote docs/robustness.md: $status"
grep -E '^- (injected|crash points|power-cut|damaged packages|writes into|files lost)' docs/robustness.md
[ "$status" = passed ]

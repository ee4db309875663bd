#!/usr/bin/env python3
"""Writes docs/robustness.md from the figures that scripts/robustness.sh collected.

Inputs (all produced by that script, never typed by hand):
  --figures FILE   lines written by the fault-injection, crash-simulation, bounded-walk and
                   lifecycle stress tests
                   (key=value pairs, values in double quotes when they hold spaces)
  --fuzz-dir DIR   build-fuzz/: findings/<target>/log of each timed run and <target>.coverage, the
                   -print_coverage=1 output of a pass over the target's corpus
  --seconds N      the time budget of each fuzz target
  --status TEXT    "passed" or a short description of what failed
  --svg-dir DIR    where the charts go (docs/, beside the markdown, which links them by name)
The markdown goes to standard output.
"""
import argparse
import collections
import datetime
import os
import re
import shlex
import subprocess
import sys

from robustness_charts import stacked_bars


def parse_line(line):
    """'kind a=1 b="x y"' -> ('kind', {'a': '1', 'b': 'x y'})."""
    parts = shlex.split(line, posix=True)
    if not parts:
        return None, {}
    fields = {}
    for part in parts[1:]:
        key, _, value = part.partition("=")
        fields[key] = value
    return parts[0], fields


def read_figures(path):
    figures = collections.defaultdict(list)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                kind, fields = parse_line(line.strip())
                if kind:
                    figures[kind].append(fields)
    return figures


def fuzz_stats(fuzz_dir, target):
    """Executions and libFuzzer's own coverage line from the timed run's log."""
    stats = {"executions": None, "exec_per_sec": None, "cov": None, "ft": None, "corpus": None,
             "rss": None, "pcs": None}
    log = os.path.join(fuzz_dir, "findings", target, "log")
    if not os.path.exists(log):
        return stats
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    m = re.search(r"stat::number_of_executed_units:\s*(\d+)", text)
    stats["executions"] = int(m.group(1)) if m else None
    m = re.search(r"stat::average_exec_per_sec:\s*(\d+)", text)
    stats["exec_per_sec"] = int(m.group(1)) if m else None
    m = re.search(r"stat::peak_rss_mb:\s*(\d+)", text)
    stats["rss"] = int(m.group(1)) if m else None
    m = re.search(r"\((\d+) PCs\)", text)
    stats["pcs"] = int(m.group(1)) if m else None
    lines = re.findall(r"cov: (\d+) ft: (\d+) corp: (\d+)/", text)
    if lines:
        cov, ft, corp = lines[-1]
        stats.update(cov=int(cov), ft=int(ft), corpus=int(corp))
    return stats


def library_coverage(fuzz_dir, target):
    """Edges and functions of src/ that the target's corpus reaches (-print_coverage=1)."""
    path = os.path.join(fuzz_dir, target + ".coverage")
    covered_edges = total_edges = covered_funcs = total_funcs = 0
    per_file = collections.defaultdict(lambda: [0, 0])
    if not os.path.exists(path):
        return None
    pattern = re.compile(r"^(COVERED|UNCOVERED)_FUNC: hits: \d+ edges: (\d+)/(\d+) .* (\S+):\d+$")
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = pattern.match(line.strip())
            if not m or "/src/" not in m.group(4):
                continue
            covered, total = int(m.group(2)), int(m.group(3))
            name = m.group(4).split("/src/", 1)[1]
            covered_edges += covered
            total_edges += total
            total_funcs += 1
            covered_funcs += m.group(1) == "COVERED"
            per_file[name][0] += covered
            per_file[name][1] += total
    if total_edges == 0:
        return None
    return {"edges": (covered_edges, total_edges), "funcs": (covered_funcs, total_funcs),
            "files": dict(per_file)}


def percent(part, whole):
    return f"{100.0 * part / whole:.1f}%" if whole else "n/a"


def git_revision():
    try:
        rev = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                             text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return rev + (" with local changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


# What a write's result code means (include/vfs.h).
ADD_CODES = {0: "stored", 1: "no package", 2: "no root prefix", -1: "source unreadable",
             5: "refused (name or directory)", 6: "package not written", 7: "too large"}
DELETE_CODES = {0: "deleted", 1: "not held", 3: "no index entry", 6: "package not written"}
# Outcomes of one damaged package, as fuzz_damage names them, in the order the chart shows them.
DAMAGE_OUTCOMES = ["every write done", "some writes refused", "every write refused",
                   "the package did not open", "damage left the package as it was", "files lost"]


def parse_codes(text):
    """'0:12,6:3' -> {0: 12, 6: 3}."""
    codes = collections.Counter()
    for part in filter(None, text.split(",")):
        code, _, n = part.partition(":")
        codes[int(code)] += int(n)
    return codes


def damage_figures(figures):
    """The fuzz_damage counts of the run, summed over its "damage" lines; None without any."""
    if not figures["damage"]:
        return None
    total = collections.Counter()
    adds, deletes, outcomes = collections.Counter(), collections.Counter(), collections.Counter()
    for f in figures["damage"]:
        for key, value in f.items():
            if key.startswith("outcome:"):
                outcomes[key[len("outcome:"):]] += int(value)
            elif key == "add_codes":
                adds.update(parse_codes(value))
            elif key == "delete_codes":
                deletes.update(parse_codes(value))
            else:
                total[key] += int(value)
    total["writes"] = sum(adds.values()) + sum(deletes.values())
    return {"total": total, "adds": adds, "deletes": deletes, "outcomes": outcomes}


def code_cells(codes, names):
    if not codes:
        return "none"
    return ", ".join(f"{names.get(c, 'code ' + str(c))} ({c}): {n:,}"
                     for c, n in sorted(codes.items(), key=lambda kv: (kv[0] != 0, kv[0])))


def fault_chart(figures, path):
    by_call = collections.OrderedDict()
    for f in figures["fault"]:
        c = by_call.setdefault(f["call"], collections.Counter())
        for key in ("tried", "reported", "tolerated", "sound_after", "lost"):
            c[key] += int(f[key])
    rows = [(call, {"reported": c["reported"], "tolerated": c["tolerated"],
                    "neither": c["tried"] - c["reported"] - c["tolerated"]},
             f"{c['tried']} tried, {c['sound_after']} sound after, {c['lost']} lost")
            for call, c in by_call.items()]
    stacked_bars(path, "Injected I/O faults by outcome",
                 "every open, read, write, flush and seek of each call fails in turn; "
                 "other files lost must be 0", rows, ["reported", "tolerated", "neither"],
                 {"neither": "#c53030"})


def crash_chart(figures, path):
    by_call = collections.OrderedDict()
    for f in figures["crash"]:
        c = by_call.setdefault(f["call"], collections.Counter())
        c["target " + f["target"]] += 1
        c["lost"] += int(f.get("lost", 0))
        c["dangling"] += f["findings"] != ""
    segments = ["target old", "target new", "target absent"]
    rows = [(call, {s: c[s] for s in segments},
             f"{sum(c[s] for s in segments)} points, {c['dangling']} dangling, {c['lost']} lost")
            for call, c in by_call.items()]
    stacked_bars(path, "Simulated crash points by the state of the file being written",
                 "the package as a crash after each flush leaves it; other files lost must be 0",
                 rows, segments)


def power_cut_chart(figures, path):
    """One bar per scenario and unit at the default level: states that keep every file, and the
    states that lose one, read foreign bytes, do not open or leave a finding no crash leaves."""
    segments = ["sound", "torn record, reads intact", "lost or foreign", "other finding"]
    rows = []
    for f in figures["powercut"]:
        if f["level"] != "full":
            continue
        bad = int(f["lost"]) + int(f["foreign"]) + int(f["unopened"])
        torn = int(f["torn"])
        other = int(f["findings"])
        sound = int(f["states"]) - bad - torn - other
        rows.append((f"{f['scenario']} ({f['unit']} B)",
                     {"sound": sound, "torn record, reads intact": torn, "lost or foreign": bad,
                      "other finding": other},
                     f"{f['states']} states, {f['syncs']} syncs"))
    stacked_bars(path, "Simulated power cuts by outcome (default level)",
                 "every run of writes between two syncs, kept or dropped per 512-byte sector and "
                 "per 4 KiB page; lost or foreign must be 0", rows, segments,
                 {"lost or foreign": "#c53030", "other finding": "#dd6b20"})


def damage_charts(damage, outcome_path, writes_path):
    outcomes = damage["outcomes"]
    names = DAMAGE_OUTCOMES + sorted(set(outcomes) - set(DAMAGE_OUTCOMES))
    stacked_bars(outcome_path, "Damaged packages by outcome (fuzz_damage)",
                 "one or two damaged 32-bit fields, then one to three writes; "
                 "files lost must be 0", [(n, {n: outcomes.get(n, 0)}, None) for n in names],
                 names, {"files lost": "#c53030"}, legend=False)
    # One colour per result code, whichever call returned it.
    codes = sorted(set(damage["adds"]) | set(damage["deletes"]), key=lambda c: (c != 0, c))
    segments = {}
    for code in codes:
        meanings = [m for m in (ADD_CODES.get(code), DELETE_CODES.get(code)) if m]
        segments[code] = f"{code}: " + " / ".join(dict.fromkeys(meanings) or ["other"])
    rows = [(call, {segments[c]: n for c, n in got.items()}, f"{sum(got.values()):,} writes")
            for call, got in (("AddFile", damage["adds"]), ("DelFile", damage["deletes"]))]
    stacked_bars(writes_path, "Writes into damaged packages by result code (fuzz_damage)",
                 "0 = done (stored / deleted); any other code refuses the damaged package", rows,
                 [segments[c] for c in codes], {segments[0]: "#2b6cb0"} if 0 in segments else {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--figures", required=True)
    parser.add_argument("--fuzz-dir", required=True)
    parser.add_argument("--seconds", required=True, type=int)
    parser.add_argument("--status", default="passed")
    parser.add_argument("--targets", default="fuzz_open_read fuzz_ops fuzz_damage")
    parser.add_argument("--svg-dir", default="docs")
    args = parser.parse_args()
    figures = read_figures(args.figures)
    out = []
    w = out.append

    w("# Robustness figures")
    w("")
    w("Generated by `scripts/robustness.sh " + str(args.seconds) + "` on " +
      datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC") +
      " from revision " + git_revision() + ". Do not edit: run the script again.")
    w("")
    w("Result of the run: **" + args.status + "**.")
    w("")

    lost_fault = sum(int(f.get("lost", 0)) for f in figures["fault"])
    lost_crash = sum(int(f.get("lost", 0)) for f in figures["crash"])
    lost_cut = sum(int(f["lost"]) + int(f["foreign"]) + int(f["unopened"])
                   for f in figures["powercut"])
    damage = damage_figures(figures)
    lost_damage = (damage["total"]["lost"] + damage["total"]["adds_lost"] +
                   damage["total"]["deletes_back"]) if damage else 0
    lost_fork = sum(int(f.get("lost", 0)) for f in figures["fork"])
    lost_all = lost_fault + lost_crash + lost_damage + lost_fork + lost_cut
    w("## Summary")
    w("")
    w(f"- fuzz targets: {len(args.targets.split())}, {args.seconds} s each, "
      "searched with UndefinedBehaviorSanitizer, every kept input then run with "
      "AddressSanitizer and UndefinedBehaviorSanitizer")
    w(f"- injected faults tried: {sum(int(f['tried']) for f in figures['fault'])}")
    w(f"- crash points tried: {len(figures['crash'])}")
    w(f"- power-cut states tried: {sum(int(f['states']) for f in figures['powercut'])}")
    if damage:
        w(f"- damaged packages tried: {damage['total']['damaged']}")
        w(f"- writes into damaged packages tried: {damage['total']['writes']}")
    else:
        w("- damaged packages tried: n/a (fuzz_damage wrote no figures: it did not run, or it "
          "stopped on a finding)")
    w(f"- files lost: {lost_all}")
    w("")

    w("## Fuzzing")
    w("")
    w("Each target ran for the budget above from the seed corpus in `tests/fuzz/corpus/` and the "
      "corpus it had grown before (`build-fuzz/corpus-work/`), in the build with "
      "UndefinedBehaviorSanitizer only; every input it kept then ran once more with "
      "AddressSanitizer and leak checks. *Edges* are libFuzzer's count over the code it "
      "instruments for coverage (the library's; the targets' own code and the standard library "
      "are left out); *library edges* count only the functions in `src/`, reached by a pass over "
      "the target's corpus after the run.")
    w("")
    w("| target | executions | exec/s | edges (of instrumented PCs) | features | corpus | "
      "library edges | library functions | peak RSS |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    coverages = {}
    for target in args.targets.split():
        s = fuzz_stats(args.fuzz_dir, target)
        c = library_coverage(args.fuzz_dir, target)
        coverages[target] = c
        edges = f"{s['cov']} of {s['pcs']}" if s["cov"] is not None else "n/a"
        lib_edges = (f"{c['edges'][0]} of {c['edges'][1]} ({percent(*c['edges'])})" if c
                     else "n/a")
        lib_funcs = (f"{c['funcs'][0]} of {c['funcs'][1]} ({percent(*c['funcs'])})" if c
                     else "n/a")
        w(f"| `{target}` | {s['executions']} | {s['exec_per_sec']} | {edges} | {s['ft']} | "
          f"{s['corpus']} | {lib_edges} | {lib_funcs} | {s['rss']} MB |")
    w("")
    files = sorted({name for c in coverages.values() if c for name in c["files"]})
    if files:
        w("Library edges per source file (covered of instrumented, per target):")
        w("")
        w("| file | " + " | ".join(f"`{t}`" for t in args.targets.split()) + " |")
        w("|---|" + "---:|" * len(args.targets.split()))
        for name in files:
            cells = []
            for target in args.targets.split():
                c = coverages[target]
                got = c["files"].get(name) if c else None
                cells.append(f"{got[0]}/{got[1]}" if got else "-")
            w(f"| `src/{name}` | " + " | ".join(cells) + " |")
        w("")

    w("## Injected I/O faults")
    w("")
    w("`tests/scenarios/fault_injection_test.cc`: for each call and each kind of file operation, a clean "
      "run counts the operations of that kind; then the k-th one fails, for every k. *Reported*: "
      "the call returned non-zero (always so for a failed write or flush). *Tolerated*: the call "
      "succeeded all the same and the package is sound with the file stored as asked (a failed "
      "read of an optional record, say). After every fault the library is restarted: the package "
      "must open and every other stored file read back byte for byte; *sound after* counts the "
      "faults after which VerifyPackage found nothing. Every fault is also followed by a retry of "
      "the call without faults, which must succeed.")
    w("")
    fault_chart(figures, os.path.join(args.svg_dir, "robustness-faults.svg"))
    w("![injected faults by outcome](robustness-faults.svg)")
    w("")
    w("| call | operation | tried | reported | tolerated | sound after | other files lost |")
    w("|---|---|---:|---:|---:|---:|---:|")
    totals = collections.Counter()
    for f in figures["fault"]:
        w(f"| {f['call']} | {f['kind']} | {f['tried']} | {f['reported']} | {f['tolerated']} | "
          f"{f['sound_after']} | {f['lost']} |")
        for key in ("tried", "reported", "tolerated", "sound_after", "lost"):
            totals[key] += int(f[key])
    w(f"| **all** | | **{totals['tried']}** | **{totals['reported']}** | "
      f"**{totals['tolerated']}** | **{totals['sound_after']}** | **{totals['lost']}** |")
    w("")

    w("## Simulated crashes")
    w("")
    w("`tests/scenarios/crash_simulation_test.cc`: a flush observer in the platform layer copies the "
      "package file after every flush of the call; each copy that differs from the one before is "
      "a crash point (a crash between a write and its flush leaves the state before it). Each "
      "state is opened as if the process had died there: the package must open, every other "
      "stored file must read back intact, and the file being written holds its old bytes, its new "
      "bytes or is absent (*target*). *VerifyPackage finds* lists what the checker reports there "
      "(record kinds and the start of each rule; offsets left out). Then the host goes on: it "
      "reads and lists everything, adds into an existing and into a new directory, deletes another "
      "file, retries the interrupted call and adds a one-byte file; all of it must succeed, every "
      "stored file must read back and be listed, also after one more restart, and no free slot may "
      "overlap a stored file (*after going on*).")
    w("")
    crash_chart(figures, os.path.join(args.svg_dir, "robustness-crash-points.svg"))
    w("![crash points by outcome](robustness-crash-points.svg)")
    w("")
    w("| call | flushes | crash points | points where VerifyPackage finds something |")
    w("|---|---:|---:|---:|")
    for f in figures["crashsummary"]:
        w(f"| {f['call']} | {f['flushes']} | {f['points']} | {f['dangling']} |")
    w("")
    by_call = collections.OrderedDict()
    for f in figures["crash"]:
        by_call.setdefault(f["call"], []).append(f)
    for call, points in by_call.items():
        w(f"### {call}")
        w("")
        w("| point | the write that made this state | target | VerifyPackage finds | "
          "after going on | files lost |")
        w("|---:|---|---|---|---|---:|")
        for f in points:
            found = f["findings"].replace("|", "\\|") or "nothing"
            later = f["later_findings"].replace("|", "\\|") or "nothing"
            w(f"| {f['point']} | {f['wrote']} | {f['target']} | {found} | {later} | "
              f"{f['lost']} |")
        w("")
    w("Dangling links by design: a state where a record is listed but not yet (or no longer) "
      "indexed, where `fileCount` is not yet written, or where a `prevFree`/`prevInDir`/"
      "`prevSibling` backward link is not yet rewritten. None of them loses a file: a listed "
      "record without an index entry is never freed, a free slot's predecessor is taken from the "
      "walk along the list rather than from `prevFree`, and a node's own offset still follows "
      "from the links written first.")
    w("")

    w("## Simulated power cuts")
    w("")
    w("`tests/scenarios/power_cut_test.cc` (`tests/support/power_cut.h`): the package file is recorded "
      "after every write and each sync is marked; for every run of writes between two syncs, the "
      "states a power cut can leave are tried: every write of the run kept or dropped per "
      "512-byte sector and per 4 KiB page, a unit written twice holding any version it held, the "
      "length kept with or without the data past the old end. All of them where they are few, a "
      "sample where they are many (VFS_POWER_CUT_STATES per run and unit). Each state must open, "
      "every file stored before the interrupted call must read back and stay listed, the file "
      "being written must read its old or its new bytes or be absent, and VerifyPackage may find "
      "only what it finds in some state a process crash at a write leaves. *Torn* counts states "
      "whose only other finding is one record straddling two units with parts of two versions, "
      "every file reading as it should (docs/format.md: write order and power cuts). The "
      "scenarios run at the ordered and the full level; the test also checks that without syncs "
      "(level none) cuts do lose files.")
    w("")
    if figures["powercut"]:
        power_cut_chart(figures, os.path.join(args.svg_dir, "robustness-power-cuts.svg"))
        w("![power-cut states by outcome](robustness-power-cuts.svg)")
        w("")
    w("| level | scenario | unit | calls | syncs | runs of writes | states | lost | foreign | "
      "not opened | torn | other findings |")
    w("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for f in figures["powercut"]:
        w(f"| {f['level']} | {f['scenario']} | {f['unit']} | {f['steps']} | {f['syncs']} | "
          f"{f['runs']} | {f['states']} | {f['lost']} | {f['foreign']} | {f['unopened']} | "
          f"{f['torn']} | {f['findings']} |")
    w("")

    w("## Writes into damaged packages")
    w("")
    w("`tests/fuzz/fuzz_damage.cc`: each input picks a sound package that the library built from a "
      "small seeded recipe (several directories, files of varied sizes, deletes that leave free "
      "slots, spare directory nodes, sometimes a second index block), damages one or two 32-bit "
      "fields (header fields, index block heads, index entries, file-list links, sizes, slot "
      "capacities, free-slot links, directory-node links, or any word) with a bit flip, a small "
      "delta, the offset of another record, 240, 0, a value past the end or a huge one, then makes "
      "one to three writes (an add of a new file, an add over a stored file, a delete). Every file "
      "that read correctly before the writes and was not written must read the same afterwards, "
      "every add that returned 0 must read back and every delete that returned 0 must stay "
      "deleted, in the session and after ShutdownVFS and InitVFS. A write may refuse the damaged "
      "package with any result code. The counts are those of the timed run above.")
    w("")
    if damage:
        t = damage["total"]
        damage_charts(damage, os.path.join(args.svg_dir, "robustness-damage.svg"),
                      os.path.join(args.svg_dir, "robustness-damage-writes.svg"))
        w("![damaged packages by outcome](robustness-damage.svg)")
        w("")
        w("![writes into damaged packages by result code](robustness-damage-writes.svg)")
        w("")
        if lost_damage:
            w("**The target stopped at its first loss**, so the counts cover the run up to it; the "
              "losing input is in `build-fuzz/findings/fuzz_damage/` and its log says what was "
              "lost.")
            w("")
        w("| figure | count |")
        w("|---|---:|")
        w(f"| executions | {t['executions']:,} |")
        w(f"| damaged packages (the damage changed the file) | {t['damaged']:,} |")
        w(f"| damaged packages that did not open | {t['not_opened']:,} |")
        w(f"| files that read correctly before the writes | {t['files_checked']:,} |")
        w(f"| writes tried | {t['writes']:,} |")
        w(f"| AddFile results | {code_cells(damage['adds'], ADD_CODES)} |")
        w(f"| DelFile results | {code_cells(damage['deletes'], DELETE_CODES)} |")
        w(f"| files lost (read correctly, not written, then read differently) | {t['lost']} |")
        w(f"| adds that returned 0 and did not read back | {t['adds_lost']} |")
        w(f"| deletes that returned 0 whose file came back | {t['deletes_back']} |")
        w("")
        w("| outcome of a damaged package | inputs |")
        w("|---|---:|")
        for name in DAMAGE_OUTCOMES + sorted(set(damage["outcomes"]) - set(DAMAGE_OUTCOMES)):
            w(f"| {name} | {damage['outcomes'].get(name, 0):,} |")
    else:
        w("No figures: fuzz_damage did not run to the end of its budget (a finding stops it; see "
          "`build-fuzz/findings/fuzz_damage/`).")
    w("")

    w("## Bounded walks")
    w("")
    w("`tests/package/bounded_walks_test.cc`: each list is made to run through a region in which "
      "every node links to a new node a few bytes further on, so that it never comes back to a "
      "node and only a bound can end it. *Chain* is the number of distinct nodes the region "
      "holds; *bound* the number of records of that kind the file can hold; the reads are those "
      "of the library's walk(s) (loader, search, lookup, add; `-` where the library only takes "
      "the list's head) and of the checker.")
    w("")
    w("| list | chain | bound | library reads | checker reads |")
    w("|---|---:|---:|---:|---:|")
    for f in figures["walk"]:
        w(f"| {f['name']} | {f['chain']} | {f['bound']} | {f['library_reads']} | "
          f"{f['checker_reads']} |")
    w("")
    w("## Exports against shutdown and unmount")
    w("")
    w("`tests/scenarios/lifecycle_stress_test.cc`: four threads call every export of `vfs.h` (the "
      "handle calls and the `IFile` functions on handles they open, streams they read to the end) "
      "while another thread shuts the library down, starts it again and mounts and unmounts "
      "packages under them, in the sanitizer builds as well. A call either completes or fails "
      "with one of its codes (*failed* also counts the calls that found nothing, an InitVFS that "
      "had run already, a refused unmount); *foreign* counts the reads that returned bytes of another file "
      "(must be 0). A handle is used only between two shutdowns, as `ShutdownVFS` requires.")
    w("")
    if figures["lifecyclesummary"]:
        for f in figures["lifecyclesummary"]:
            steps = ", ".join(f"{k} {v}" for k, v in f.items()
                              if k not in ("seed", "workers", "calls", "foreign"))
            w(f"- seed {f['seed']}: {int(f['calls']):,} calls on {f['workers']} threads against "
              f"{steps}; foreign reads: {f['foreign']}")
        w("")
        w("| export | completed | failed |")
        w("|---|---:|---:|")
        for f in figures["lifecycle"]:
            w(f"| {f['call']} | {int(f['completed']):,} | {int(f['failed']):,} |")
    else:
        w("No figures: the stress did not run.")
    w("")
    w("## A forked child")
    w("")
    w("`tests/scenarios/process_lock_test.cc` (`AForkedChildAndItsParentNeverWriteAtOnce`): a process "
      "with a package open forks; parent and child then take turns adding a file each, and the "
      "child reads a stored file after each of the parent's turns. Every add that either was told "
      "had succeeded must read back after both are done; *lost* counts those that do not.")
    w("")
    w("| rounds | parent: stored | parent: refused (13) | child: stored | child: refused (13) | "
      "child's wrong reads | lost |")
    w("|---:|---:|---:|---:|---:|---:|---:|")
    for f in figures["fork"]:
        w(f"| {f['rounds']} | {f['parent_stored']} | {f['parent_refused']} | "
          f"{f['child_stored']} | {f['child_refused']} | {f['child_wrong_reads']} | "
          f"{f['lost']} |")
    w("")
    w(f"**files lost: {lost_all}**")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

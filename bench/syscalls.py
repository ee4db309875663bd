#!/usr/bin/env python3
"""Counts the system calls of every benchmark case per operation, in untimed passes.

For each case, vfs_bench --count runs the case's set-up and a warm-up pass and then either no step
or the same steps again; the difference of the two counts is what those steps cost, without the
start of the process, the set-up or the warm-up. The counts come from the kernel's syscall
tracepoints through `perf stat` where that works (exact, and cheap: whole passes), else from
`strace -f -c` (exact but slow, so the long passes are sampled: their first steps).
Writes one JSON object: {"tool": ..., "sampled": bool, "cases": {case: {"units": U, "steps": S,
"total": N, "calls": {name: n}}}} with N and n the calls of those S steps.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

# Calls listed by name in the report; the rest are summed as "other".
NAMES = ["read", "pread64", "write", "lseek", "openat", "close", "newfstatat", "fstat", "statx",
         "getdents64", "mmap", "munmap", "brk", "fcntl", "ioctl", "futex", "access", "getcwd",
         "chdir", "fsync", "ftruncate"]


def sample_steps(case):
    """Under strace (some 20-50 µs a call) the long passes are sampled: their first steps only."""
    workload = case.split("/")[0]
    return {"lookup": 4000, "small_read": 2000, "small_view": 2000, "whole_read": 2000, "chunked_read": 2000,
            "add": 100, "delete": 100, "threaded_read": 2000,
            "read_beside_writer": 2000}.get(workload, "all")


def perf_works():
    try:
        r = subprocess.run(["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "true"],
                           capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0 and re.search(r"^\d+,", r.stderr, re.M) is not None


def perf_tracepoints():
    """The names of NAMES that this kernel has a syscall tracepoint for."""
    r = subprocess.run(["perf", "list", "syscalls:sys_enter_*"], capture_output=True, text=True)
    have = set(re.findall(r"syscalls:sys_enter_(\w+)", r.stdout))
    return [n for n in NAMES if n in have]


def run_counted(tool, command, names):
    """Runs command under the tool; returns ({name: calls, "total": calls}, stdout)."""
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as log:
        if tool == "perf":
            events = ["raw_syscalls:sys_enter"] + ["syscalls:sys_enter_" + n for n in names]
            wrapped = ["perf", "stat", "-x,", "-o", log.name]
            for e in events:
                wrapped += ["-e", e]
        else:
            wrapped = ["strace", "-f", "-c", "-o", log.name]
        r = subprocess.run(wrapped + ["--"] + command, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (r.returncode, " ".join(command), r.stderr[-2000:]))
        text = log.read()
    counts = {}
    if tool == "perf":
        for line in text.splitlines():
            fields = line.split(",")
            if len(fields) < 3 or not fields[0].strip().isdigit():
                continue
            event = fields[2]
            name = "total" if event == "raw_syscalls:sys_enter" else event.split("sys_enter_")[-1]
            counts[name] = int(fields[0])
    else:
        for line in text.splitlines():
            parts = line.split()
            # "% time  seconds  usecs/call  calls  [errors]  syscall"
            if len(parts) >= 5 and re.match(r"^[\d.]+$", parts[0]) and parts[3].isdigit():
                counts[parts[-1]] = int(parts[3])
    return counts, r.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench")
    ap.add_argument("--data", required=True)
    ap.add_argument("--seed", default="1")
    ap.add_argument("--out", required=True)
    ap.add_argument("--tool", choices=["perf", "strace"], help="default: perf where it works")
    ap.add_argument("--cases", default="", help="only the cases whose name matches this regex")
    args = ap.parse_args()

    base = [args.bench, "--data=" + args.data, "--seed=" + args.seed]
    listing = subprocess.run(base + ["--list"], capture_output=True, text=True, check=True).stdout
    cases = [line.split("\t")[0] for line in listing.splitlines() if line.strip()]
    cases = [c for c in cases if re.search(args.cases, c)]
    tool = args.tool or ("perf" if perf_works() else "strace")
    names = perf_tracepoints() if tool == "perf" else []
    print("counting with %s" % ("perf stat (syscall tracepoints)" if tool == "perf"
                                 else "strace -f -c"), flush=True)

    def count(case):
        steps = str(sample_steps(case)) if tool == "strace" else "all"
        run = base + ["--count=" + case, "--warmup=" + steps]
        none, _ = run_counted(tool, run + ["--steps=0"], names)
        full, out = run_counted(tool, run + ["--steps=" + steps], names)
        m = re.search(r"steps (\d+) units (\d+)", out)
        if not m:
            sys.exit("no step count from " + case)
        steps, units = int(m.group(1)), int(m.group(2))
        diff = {n: full.get(n, 0) - none.get(n, 0) for n in set(none) | set(full)}
        total = diff.pop("total", None)
        if total is None:  # strace has no total line of its own in every version
            total = sum(diff.values())
        calls = {n: c for n, c in diff.items() if c != 0}
        print("  %-22s %10d calls counted, %9.3f per unit" %
              (case, total, total / units if units else 0), flush=True)
        return case, {"steps": steps, "units": units, "total": total, "calls": calls}

    # Two at a time. The add and delete cases change the same scratch copy, so they run one after
    # the other in a group of their own.
    scratch = ("add/", "delete/")
    groups = [[c] for c in cases if not c.startswith(scratch)]
    groups.append([c for c in cases if c.startswith(scratch)])
    groups = [g for g in groups if g]
    result = {"tool": tool, "cases": {}}
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for done in pool.map(lambda group: [count(c) for c in group], groups):
            for case, figures in done:
                result["cases"][case] = figures
    result["sampled"] = tool == "strace"

    with open(args.out, "w") as f:
        json.dump(result, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes docs/performance.md and the bar chart of small-file reads from one run of bench/run.

Every figure comes from the run's files: one Google Benchmark JSON per round of timed repetitions,
the facts vfs_bench counted (data set, index memory) and the system calls bench/syscalls.py counted.
A target is met or missed only when the ratio of every round says so; otherwise it is within noise.
The machine is described from /proc, uname, findmnt and lsblk. Standard library only.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess

WORKLOADS = [
    ("W1", "exists for every path plus as many misses, shuffled"),
    ("W2s", "open + size + read whole + close, every file of at most 16 KiB, random order"),
    ("W2v", "OpenView + every byte touched + CloseView, every file of at most 4 KiB, random order"),
    ("W2", "open + size + read whole + close, every file, random order"),
    ("W3", "as W2, in 4 KiB chunks until end of file"),
    ("W4", "the 256 MiB file in 64 KiB chunks"),
    ("W5", "the 1 MiB text file byte by byte and line by line"),
    ("W6", "1,000 AddFile calls into a package of 1,000 files and into one of 100,000"),
    ("W6d", "1,000 DelFile calls of stored files spread over a package of 1,000 files and one of "
            "100,000"),
    ("W7", "InitVFS on a package of 100,000 entries and on one of 1,000,000"),
    ("W8", "FindFileInDir / FindNextFileInDir over a directory of 10,000 files"),
    ("W9", "W2s's files by 1, 2, 4 and 8 threads at once, each opening, reading whole and closing "
           "its own share"),
    ("W9w", "W9's library readers, 8 threads, each reading its share of W2s 20 times, with and "
            "without a thread that adds and deletes a 4 KiB file back to back"),
    ("W11", "Hfopen + Hfclose of 1,000 files while 1 or 99,000 other handles stay open"),
    ("W10", "a level load: 10,000 named small files in one LoadBatch into the host's buffers, by "
            "1, 2, 4 and 8 of the library's threads, cached"),
    ("W10c", "W10 with 8 threads, the package's pages evicted before each pass, against a "
             "one-at-a-time `pread` loop over the same files (the blob's pages evicted)"),
    ("W12", "check of every stored file's bytes against its content hash, the whole package, "
            "on 1, 4 and 8 threads, page cache warm"),
]

# Each workload is named by what it does; its short name of earlier reports (W1, W2s, ...) is kept
# as an alias for one release: the page shows both, and a result file with either form is read.
# Inside this script a workload goes by its short name.
NAMES = {"W1": "lookup", "W2s": "small_read", "W2": "whole_read", "W3": "chunked_read",
         "W4": "large_read", "W5": "text_read", "W6": "add", "W6d": "delete", "W7": "startup",
         "W8": "dir_listing", "W9": "threaded_read", "W9w": "read_beside_writer",
         "W11": "open_among_handles", "W2v": "small_view", "W10": "level_load",
         "W10c": "level_load_cold", "W12": "data_check"}
SHORT = {name: short for short, name in NAMES.items()}


def by_short_name(case):
    """"W2s/vfs" for "small_read/vfs" (and for "W2s/vfs")."""
    workload, rest = case.split("/", 1)
    return SHORT.get(workload, workload) + "/" + rest


def shown(workload):
    """"`small_read` (W2s)": the name and its alias, as the page shows a workload."""
    return "`%s` (%s)" % (NAMES[workload], workload) if workload in NAMES else workload


def shown_case(case):
    """"`small_read/vfs` (W2s)" for the case "W2s/vfs"."""
    workload, rest = case.split("/", 1)
    if workload not in NAMES:
        return "`%s`" % case
    return "`%s/%s` (%s)" % (NAMES[workload], rest, workload)


BACKENDS = {
    "vfs": "this library",
    "vfs-mapped": "this library, the package read through a mapping (SetReadMode)",
    "vfs-view": "this library's borrowed views (OpenView / CloseView)",
    "loose": "loose files (stat; fopen, fstat, fread, fclose)",
    "physfs": "PhysFS on the stored zip",
    "pread": "limit: one pread per read from the blob",
    "mmap": "limit: memcpy out of an mmap of the blob",
    "mmap-fresh": "memcpy out of an mmap of the blob made afresh for each pass, not populated",
    "vfs-mmap": "experiment: the library's lookup and handle logic over a fresh mmap of the package",
    "md5map": "limit: MD5 of the name + one probe of a flat hash table",
    "vfs-Hfgetc": "Hfgetc until EOF",
    "FILE-getc": "getc on a plain FILE over the package",
    "vfs-Hfgets": "Hfgets until null (256-byte buffer)",
    "FILE-fgets": "fgets on a plain FILE over the package",
    "vfs-into-1k": "AddFile into a package of 1,000 files",
    "vfs-into-100k": "AddFile into a package of 100,000 files",
    "vfs-InitVFS": "InitVFS",
    "index-bytes": "limit: open, one pread per index block along the chain, close",
    "vfs-InitVFS-1m": "InitVFS on the package of 1,000,000 entries",
    "index-bytes-1m": "limit: the same reads of the package of 1,000,000 entries",
    "readdir": "opendir / readdir / closedir over the loose directory (names only)",
    "vfs-8t": "8 threads reading, nothing else",
    "vfs-8t-writer": "8 threads reading beside a thread that adds and deletes",
    "vfs-1-open": "one other handle open",
    "vfs-1w": "LoadBatch, 1 thread of the library",
    "vfs-2w": "LoadBatch, 2 threads of the library",
    "vfs-4w": "LoadBatch, 4 threads of the library",
    "vfs-8w": "LoadBatch, 8 threads of the library",
    "pread-loop": "one pread per file from the blob, one after the other",
    "vfs-99k-open": "99,000 other handles open, each on a file of its own",
    "normalize": "NormalizedPath on the stack",
    "md5": "MakeEntryKey: the library's own MD5 of the normalized name",
    "probe": "EntryIndex::Contains on the package's index",
    "md5-openssl": "OpenSSL `MD5()`",
    "md5-evp": "OpenSSL EVP, digest and context made once",
    "md5-nettle": "Nettle `md5_update` / `md5_digest`",
    "md5-gcrypt": "libgcrypt `gcry_md_hash_buffer`",
    "md5-libmd": "libmd `MD5Update` / `MD5Final`",
    "md5-tomcrypt": "LibTomCrypt `md5_process` / `md5_done` (the library's MD5 before its own)",
}

# W1's breakdown: the library's steps of a lookup, and other libraries' MD5 of the same names.
SPLIT_STEPS = ["normalize", "md5", "probe"]
MD5_PEERS = ["md5-openssl", "md5-evp", "md5-nettle", "md5-gcrypt", "md5-libmd", "md5-tomcrypt"]
SPLIT = set(SPLIT_STEPS + MD5_PEERS)
PACKAGES = {"md5": "in the library", "md5-openssl": "libssl-dev", "md5-evp": "libssl-dev",
            "md5-nettle": "nettle-dev", "md5-gcrypt": "libgcrypt20-dev", "md5-libmd": "libmd-dev",
            "md5-tomcrypt": "libtomcrypt-dev"}

# (workload, case of the library, case compared with, target text, kind, bound)
#   kind "le": vfs time / other time <= bound
#   kind "ge": other time / vfs time >= bound (vfs faster, or the throughput ratio for W4)
TARGETS = [
    ("W1", "vfs", "md5map", "≤ 1.2× MD5 + hash-map alone", "le", 1.2),
    ("W1", "vfs", "physfs", "≥ 10× faster than PhysFS", "ge", 10.0),
    ("W2s", "vfs", "pread", "≤ 1.0× `pread` from the blob", "le", 1.0),
    ("W2s", "vfs-mapped", "pread", "through a mapping ≤ 0.6× `pread` from the blob", "le", 0.6),
    ("W2s", "vfs", "loose", "≥ 4× faster than loose files", "ge", 4.0),
    ("W2s", "vfs", "physfs", "≥ 5× faster than PhysFS", "ge", 5.0),
    ("W3", "vfs", "pread", "≤ 1.1× `pread` from the blob", "le", 1.1),
    ("W4", "vfs", "pread", "≥ 0.9× the throughput of `pread` from the blob", "ge", 0.9),
    ("W5", "vfs-Hfgetc", "FILE-getc", "`Hfgetc` within 3× of `getc` on a plain `FILE`", "le", 3.0),
    ("W5", "vfs-Hfgets", "FILE-fgets", "`Hfgets` within 3× of `fgets` on a plain `FILE`", "le",
     3.0),
    ("W6", "vfs-into-100k", "vfs-into-1k", "an add into 100,000 files ≤ 1.5× one into 1,000", "le",
     1.5),
    ("W6d", "vfs-from-100k", "vfs-from-1k", "a delete from 100,000 files ≤ 1.5× one from 1,000",
     "le", 1.5),
    ("W7", "vfs-InitVFS", "index-bytes", "≤ 2× reading the index blocks' bytes alone", "le", 2.0),
    ("W7", "vfs-InitVFS-1m", "index-bytes-1m",
     "≤ 2× reading the index blocks' bytes alone, at 1,000,000 entries", "le", 2.0),
    ("W9", "vfs-8t", "vfs-1t", "8 threads reach ≥ 6× the throughput of one", "ge", 6.0),
    ("W9w", "vfs-8t-writer", "vfs-8t", "beside a writer, readers keep ≥ half their throughput",
     "ge", 0.5),
    ("W11", "vfs-99k-open", "vfs-1-open", "an open among 99,000 handles ≤ 1.5× one among 1", "le",
     1.5),
    ("W10c", "vfs-8w", "pread-loop", "cold: ≥ 2.5× faster than a one-at-a-time `pread` loop",
     "ge", 2.5),
    ("W8", "vfs-enumerate", "vfs", "`Enumerate` of the directory ≤ 2× its listing", "le", 2.0),
    ("W1", "vfs-stat", "vfs", "`Stat` ≤ 1.5× a lookup", "le", 1.5),
    ("W1", "vfs-overlay", "vfs", "a lookup past a directory overlay ≤ 1.2× one without", "le", 1.2),
]
# Absolute figures of one case per round: "rate" files per second (at least the bound), "caller"
# ns of the calling thread's CPU per request (at most the bound).
#   "unit": ns per unit (at most the bound); "bytes": bytes per second (at least the bound).
LEVEL_TARGETS = [("W10", "vfs-8w", "≥ 2 M files/s with 8 threads", "rate", 2e6),
                 ("W10", "vfs-8w", "≤ 200 ns of the caller's CPU per request", "caller", 200.0),
                 ("W2v", "vfs-view", "≤ 400 ns per file of at most 4 KiB", "unit", 400.0),
                 ("W7", "vfs-InitVFS-1m", "1,000,000 entries mount in ≤ 100 ms", "unit", 100e6),
                 ("W12", "vfs-8t", "≥ 8 GB/s with 8 threads, page cache warm", "bytes", 8e9)]
# The slowest single operation of a case that times each (its worst_us counter), in µs.
WORST_TARGETS = [("W9w", "vfs-8t-writer", "no Hfopen beside the writer waits longer than 10 ms",
                  10000.0)]
# Counted rather than timed: W6's system calls per add and W6d's per delete, in each package.
SYSCALL_TARGETS = [("W6", ["vfs-into-1k", "vfs-into-100k"], "≤ 15 system calls per add", 15.0),
                   ("W6d", ["vfs-from-1k", "vfs-from-100k"], "≤ 15 system calls per delete",
                    15.0),
                   ("W2v", ["vfs-view"], "0 system calls per view", 0.0)]
PACK_BOUND = 1.2
MEMORY_BOUND = 30.0

# Rows come in this order: the library, its peers, the limits.
ORDER = ["vfs", "vfs-mapped", "vfs-view", "loose", "physfs", "pread", "mmap", "mmap-fresh", "vfs-mmap", "md5map", "vfs-Hfgetc", "FILE-getc",
         "vfs-Hfgets", "FILE-fgets", "vfs-into-1k", "vfs-into-100k", "vfs-InitVFS", "index-bytes",
         "vfs-InitVFS-1m", "index-bytes-1m", "readdir", "vfs-1-open", "vfs-99k-open"] + SPLIT_STEPS + MD5_PEERS


# W9's backends: a reader of W2s and the number of threads, "vfs-8t".
THREADS = [1, 2, 4, 8]
THREAD_BACKENDS = ["vfs", "loose", "physfs", "pread", "mmap"]


def split_threads(backend):
    """("vfs", 8) for "vfs-8t"; None for a backend of another workload."""
    m = re.match(r"^(.*)-(\d+)t$", backend)
    return (m.group(1), int(m.group(2))) if m else None


def case_key(name):
    workload, backend = name.split("/", 1)
    w = [x for x, _ in WORKLOADS]
    threads = split_threads(backend) if workload == "W9" else None
    if threads:
        base, n = threads
        return (w.index(workload), ORDER.index(base) if base in ORDER else 99, "%04d" % n)
    return (w.index(workload) if workload in w else 99,
            ORDER.index(backend) if backend in ORDER else 99, backend)


def sh(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return ""


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


# ---- measurements ------------------------------------------------------------------------------

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Case:
    def __init__(self, name):
        self.name = name
        self.workload, self.backend = name.split("/", 1)
        self.rounds = []  # per round: the mean time of a pass, one per repetition
        self.worst_us = []  # per round: the slowest single operation, where the case times each
        self.caller_ns = []  # per round: the calling thread's CPU per unit, where the case has it
        self.units = self.bytes = self.steps = 0
        self.unit = ""

    @property
    def pass_ns(self):  # every repetition of every round
        return [t for r in self.rounds for t in r]

    @property
    def per_unit(self):  # ns per unit, one per repetition
        return [t / self.units for t in self.pass_ns] if self.units else []

    def median_pass(self):
        return statistics.median(self.pass_ns)

    def median_unit(self):
        return statistics.median(self.per_unit)

    def round_units(self):  # ns per unit, the median of each round
        return [statistics.median(r) / self.units for r in self.rounds if r]


def load_cases(bench_jsons):
    cases = {}
    for i, bench_json in enumerate(bench_jsons):
        for b in bench_json["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            name = by_short_name("/".join(b["run_name"].split("/")[:2]))
            c = cases.setdefault(name, Case(name))
            while len(c.rounds) <= i:
                c.rounds.append([])
            c.rounds[i].append(b["real_time"] * TO_NS[b["time_unit"]])
            if "worst_us" in b:
                while len(c.worst_us) <= i:
                    c.worst_us.append(0.0)
                c.worst_us[i] = max(c.worst_us[i], b["worst_us"])
            if "caller_ns" in b:
                while len(c.caller_ns) <= i:
                    c.caller_ns.append([])
                c.caller_ns[i].append(b["caller_ns"])
            c.units, c.bytes, c.steps = int(b["units"]), int(b["bytes"]), int(b["steps"])
            c.unit = b.get("label", "")
    return cases


# ---- formatting --------------------------------------------------------------------------------

def fmt_ns(ns):
    if ns < 1e3:
        return "%.3g ns" % ns if ns < 10 else "%.0f ns" % ns
    if ns < 1e6:
        return "%.3g µs" % (ns / 1e3)
    if ns < 1e9:
        return "%.3g ms" % (ns / 1e6)
    return "%.3g s" % (ns / 1e9)


def fmt_ratio(x):
    return "%.2f×" % x if x < 10 else "%.1f×" % x


def fmt_span(lo, hi):
    if fmt_ratio(lo) == fmt_ratio(hi):
        return fmt_ratio(lo)
    return "%s–%s" % (fmt_ratio(lo), fmt_ratio(hi))


def fmt_bytes(n):
    for unit, size in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= size:
            return "%.1f %s" % (n / size, unit)
    return "%d B" % n


def fmt_count(x):
    if x == 0:
        return "0"
    if x >= 100:
        return "{:,.0f}".format(x)
    return "%.3g" % x


def plural(unit, n):
    if n == 1:
        return unit
    return unit[:-1] + "ies" if unit.endswith("y") else unit + "s"


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


# ---- the machine -------------------------------------------------------------------------------

def machine(data_dir, build_dir, bench_ctx, round_ctxs):
    cpuinfo = read("/proc/cpuinfo")
    model = re.search(r"^model name\s*:\s*(.*)$", cpuinfo, re.M)
    mhz = bench_ctx.get("mhz_per_cpu")
    cpu = "%s, %d logical CPUs%s" % (model.group(1) if model else "unknown", os.cpu_count() or 0,
                                     ", %d MHz" % mhz if mhz else "")
    kinds = {"Data": "d", "Instruction": "i"}
    caches = ", ".join("L%d%s %s" % (c["level"], kinds.get(c["type"], ""), fmt_bytes(c["size"]))
                       for c in bench_ctx.get("caches", []))
    mem = re.search(r"^MemTotal:\s*(\d+) kB", read("/proc/meminfo"), re.M)
    osrel = re.search(r'^PRETTY_NAME="?(.*?)"?$', read("/etc/os-release"), re.M)
    uname = os.uname()
    mount = sh("findmnt", "-n", "-o", "SOURCE,FSTYPE", "-T", data_dir).split()
    disk = "unknown"
    if mount:
        source, fstype = mount[0], mount[1] if len(mount) > 1 else "?"
        dev = re.sub(r"\[.*\]$", "", source)
        info = sh("lsblk", "-dno", "SIZE,ROTA,MODEL", dev).split(None, 2)
        kind = ""
        if info:
            kind = " (%s%s%s)" % (info[0], ", reported rotational" if len(info) > 1 and
                                  info[1] == "1" else ", non-rotational",
                                  ", " + info[2] if len(info) > 2 and info[2] else "")
        disk = "%s%s, %s; every file in the page cache while timed" % (source, kind, fstype)
    cache = read(os.path.join(build_dir, "CMakeCache.txt"))
    cxx = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M)
    btype = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M)
    compiler = sh(cxx.group(1), "--version").splitlines()[0] if cxx else "unknown"
    commit = sh("git", "rev-parse", "--short", "HEAD")
    dirty = sh("git", "status", "--porcelain", "--", "src", "include")
    versions = []
    for pkg in ("libphysfs-dev", "libbenchmark-dev", "libtomcrypt-dev", "libssl-dev", "nettle-dev",
                "libgcrypt20-dev", "libmd-dev", "zip"):
        v = sh("dpkg-query", "-W", "-f=${Version}", pkg)
        if v:
            versions.append("%s %s" % (pkg, v))
    rows = [
        ("CPU", cpu),
        ("Caches", caches or "unknown"),
        ("Memory", "%.1f GiB" % (int(mem.group(1)) / (1 << 20)) if mem else "unknown"),
        ("System", "%s, kernel %s (%s)" % (osrel.group(1) if osrel else uname.sysname,
                                            uname.release, uname.machine)),
        ("Disk, file system", disk),
        ("Build", "%s, %s" % (btype.group(1) if btype else "?", compiler)),
        ("Source", "commit %s%s" % (commit or "?", ", with uncommitted changes in src/ or include/"
                                     if dirty else "")),
        ("Peers and tools", ", ".join(versions)),
        ("Load average at start", ", ".join("%.2f" % x for x in bench_ctx.get("load_avg", []))),
        ("Load average at each round's start", " · ".join(
            "/".join("%.2f" % x for x in c.get("load_avg", [])) or "?" for c in round_ctxs)),
    ]
    return table(["", ""], rows)


# ---- the report --------------------------------------------------------------------------------

def judge(met, short, verdicts):
    """The verdict of one target from each round's `met` and how far it fell `short` (the factor
    by which it missed), counted in `verdicts`."""
    if all(met):
        verdicts["met"] += 1
        return "met"
    if not any(met):
        verdicts["missed"] += 1
        return "**missed** by %s" % fmt_span(min(short), max(short))
    verdicts["within noise"] += 1
    return "within noise (%d of %d rounds met)" % (sum(met), len(met))


def target_rows(cases, facts, syscalls, pack):
    """One row per target; the counts of verdicts met, missed and within noise."""
    rows = []
    verdicts = {"met": 0, "missed": 0, "within noise": 0}
    for workload, mine, other, text, kind, bound in TARGETS:
        a, b = cases.get("%s/%s" % (workload, mine)), cases.get("%s/%s" % (workload, other))
        if not a or not b or len(a.round_units()) != len(b.round_units()):
            rows.append((shown(workload), text, "not measured", "—", "—"))
            continue
        # Both per unit: W6 compares per add, the others work on the same units anyway. Each
        # round's ratio is the ratio of that round's medians.
        ratios = [x / y for x, y in zip(a.round_units(), b.round_units())]
        if kind == "le":
            values = ratios
            met = [v <= bound for v in values]
            short = [v / bound for v in values]
            suffix = ""
        else:
            values = [1 / r for r in ratios]
            met = [v >= bound for v in values]
            short = [bound / v for v in values]
            suffix = " the throughput" if workload in ("W4", "W9", "W9w") else " faster"
        per_round = " · ".join(fmt_ratio(v) for v in values)
        spread = fmt_span(min(values), max(values)) + suffix
        if all(met):
            result = "met"
            verdicts["met"] += 1
        elif not any(met):
            result = "**missed** by %s" % fmt_span(min(short), max(short))
            verdicts["missed"] += 1
        else:
            result = "within noise (%d of %d rounds met)" % (sum(met), len(met))
            verdicts["within noise"] += 1
        rows.append((shown(workload), text, per_round, spread, result))
    for workload, backend, text, bound in WORST_TARGETS:
        c = cases.get("%s/%s" % (workload, backend))
        if not c or not c.worst_us:
            rows.append((shown(workload), text, "not measured", "—", "—"))
            continue
        met = [w <= bound for w in c.worst_us]
        result = judge(met, [w / bound for w in c.worst_us], verdicts)
        rows.append((shown(workload), text, " · ".join(fmt_ns(w * 1e3) for w in c.worst_us),
                     "%s – %s" % (fmt_ns(min(c.worst_us) * 1e3), fmt_ns(max(c.worst_us) * 1e3)),
                     result))
    for workload, backend, text, kind, bound in LEVEL_TARGETS:
        c = cases.get("%s/%s" % (workload, backend))
        if kind in ("rate", "bytes"):
            values = [1e9 / ns for ns in c.round_units()] if c else []
            met = [v >= bound for v in values]
            short = [bound / v for v in values]
            show = fmt_rate if kind == "rate" else fmt_byte_rate
        elif kind == "unit":
            values = list(c.round_units()) if c else []
            met = [v <= bound for v in values]
            short = [v / bound for v in values]
            show = fmt_ns
        else:
            values = [statistics.median(r) for r in c.caller_ns if r] if c else []
            met = [v <= bound for v in values]
            short = [v / bound for v in values]
            show = fmt_ns
        if not values:
            rows.append((shown(workload), text, "not measured", "—", "—"))
            continue
        result = judge(met, short, verdicts)
        rows.append((shown(workload), text, " · ".join(show(v) for v in values),
                     "%s – %s" % (show(min(values)), show(max(values))), result))
    for workload, backends, text, bound in SYSCALL_TARGETS:
        counts = []
        for b in backends:
            sc = syscalls.get("%s/%s" % (workload, b))
            if sc and sc["units"]:
                counts.append((b, sc["total"] / sc["units"]))
        if len(counts) != len(backends):
            rows.append((shown(workload), text, "not measured", "—", "—"))
            continue
        worst = max(v for _, v in counts)
        verdict = "met" if worst <= bound else (
            "**missed** by %s" % fmt_ratio(worst / bound) if bound else "**missed**")
        verdicts["met" if worst <= bound else "missed"] += 1
        rows.append((shown(workload), text, "counted, not timed",
                     " / ".join("%s (%s)" % (fmt_count(v), b) for b, v in counts), verdict))
    packed = []
    if pack:
        packed.append((pack, "packing the data set with `paktool create -r` within 1.2× of `tar cf`"))
        if "small" in pack:
            packed.append((pack["small"], "packing a tree of %s small files (1-8 KiB) with `paktool "
                           "create -r` within 1.2× of `tar cf`" % fmt_count(pack["small"]["files"])))
    for runs, text in packed:
        ratios = [p / t for p, t in zip(runs["paktool"], runs["tar"])]
        met = [r <= PACK_BOUND for r in ratios]
        if all(met):
            result = "met"
            verdicts["met"] += 1
        elif not any(met):
            result = "**missed** by %s" % fmt_span(min(ratios) / PACK_BOUND,
                                                    max(ratios) / PACK_BOUND)
            verdicts["missed"] += 1
        else:
            result = "within noise (%d of %d runs met)" % (sum(met), len(met))
            verdicts["within noise"] += 1
        rows.append((shown("W6"), text, " · ".join(fmt_ratio(r) for r in ratios),
                     fmt_span(min(ratios), max(ratios)), result))
    per_entry = [v["bytes_per_entry"] for v in facts["index_memory"].values()]
    worst = max(per_entry)
    rows.append(("memory", "the in-memory index ≤ 30 bytes per entry", "counted, not timed",
                 " / ".join("%.1f B (%s entries)" % (v["bytes_per_entry"],
                                                     "{:,}".format(v["entries"]))
                            for v in facts["index_memory"].values()),
                 "met" if worst <= MEMORY_BOUND else
                 "**missed** by %s" % fmt_ratio(worst / MEMORY_BOUND)))
    verdicts["met" if worst <= MEMORY_BOUND else "missed"] += 1
    return rows, verdicts


def breakdown_section(cases):
    """Where W1/vfs's time goes, and what other libraries' MD5 takes for the same names."""
    total = cases.get("W1/vfs")
    steps = [cases.get("W1/" + s) for s in SPLIT_STEPS]
    if not total or not all(steps):
        return ""
    out = []
    rounds = len(total.round_units())
    head = ["step", "what it does", "median per lookup", "share of `lookup/vfs`", "per round"]
    rows = []
    for c in steps:
        rows.append(("`%s`" % c.backend, BACKENDS[c.backend], fmt_ns(c.median_unit()),
                     "%.0f%%" % (100 * c.median_unit() / total.median_unit()),
                     " · ".join(fmt_ns(v) for v in c.round_units())))
    summed = sum(c.median_unit() for c in steps)
    summed_rounds = [sum(v) for v in zip(*(c.round_units() for c in steps))]
    rest_rounds = [t - s for t, s in zip(total.round_units(), summed_rounds)]
    rows.append(("the three", "", fmt_ns(summed), "%.0f%%" % (100 * summed / total.median_unit()),
                 " · ".join(fmt_ns(v) for v in summed_rounds)))
    rest = total.median_unit() - summed
    rows.append(("the rest", "the call itself: registry walk, check of the last lookup's name",
                 fmt_ns(rest) if rest >= 0 else "−" + fmt_ns(-rest),
                 "%.0f%%" % (100 * rest / total.median_unit()),
                 " · ".join(fmt_ns(v) if v >= 0 else "−" + fmt_ns(-v) for v in rest_rounds)))
    rows.append(("`lookup/vfs`", "FileExist, the whole lookup", fmt_ns(total.median_unit()), "100%",
                 " · ".join(fmt_ns(v) for v in total.round_units())))
    out.append("The library's three steps of a lookup timed apart, over the probes of `lookup` in its order: "
               "each step's input is made beforehand by the steps before it, so that a pass times "
               "that step alone. Medians over every repetition of the %d rounds; \"per round\" "
               "gives each round's median.\n" % rounds)
    out.append(table(head, rows))
    out.append("")
    peers = [cases.get("W1/" + p) for p in ["md5"] + MD5_PEERS]
    peers = [c for c in peers if c]
    if len(peers) > 1:
        mine = cases["W1/md5"]
        rows = []
        for c in sorted(peers, key=lambda c: c.median_unit()):
            ratios = [x / y for x, y in zip(c.round_units(), mine.round_units())]
            rows.append(("`%s`%s" % (c.backend, " (the library's)" if c is mine else ""),
                         BACKENDS[c.backend], PACKAGES.get(c.backend, ""),
                         "**%s**" % fmt_ns(c.median_unit()),
                         fmt_ratio(c.median_unit() / mine.median_unit()),
                         " · ".join(fmt_ratio(r) for r in ratios)))
        out.append("MD5 of the same normalized names by the libraries Debian ships (measured here "
                   "only; the library has its own):\n")
        out.append(table(["case", "what it does", "package", "median per name", "÷ `md5`",
                          "÷ `md5` per round"], rows))
        # A candidate counts as faster only when it is so in every round.
        faster = [c for c in peers if c is not mine and
                  all(x < y for x, y in zip(c.round_units(), mine.round_units()))]
        best = min(faster, key=lambda c: c.median_unit()) if faster else None
        if best is None:
            out.append("\nNo other library's MD5 is faster than the library's own in every round.")
        else:
            md5map = cases.get("W1/md5map")
            swapped = total.median_unit() - mine.median_unit() + best.median_unit()
            line = ("\nWith `%s` in place of the library's MD5 a lookup would take about %s "
                    "(`lookup/vfs` less `md5` plus `%s`)" % (best.backend, fmt_ns(swapped), best.backend))
            if md5map:
                line += (", %s the `md5map` limit as it stands" %
                         fmt_ratio(swapped / md5map.median_unit()))
            out.append(line + ".")
        out.append("")
    return "\n".join(out)


def results_section(cases, syscalls):
    out = []
    for workload, what in WORKLOADS:
        if workload == "W9":  # a table of its own: scaling_section
            continue
        mine = sorted((c for c in cases.values() if c.workload == workload and
                       not (workload == "W1" and c.backend in SPLIT)),
                      key=lambda c: case_key(c.name))
        if not mine:
            continue
        out.append("### %s: %s\n" % (shown(workload), what))
        reference = {"W5": None, "W6": "vfs-into-1k", "W6d": "vfs-from-1k",
                     "W7": "index-bytes", "W9w": "vfs-8t", "W11": "vfs-1-open",
                     "W10": "vfs-1w", "W10c": "pread-loop"}.get(workload,
                                                                                  "vfs")
        rows = []
        for c in mine:
            per = c.per_unit
            sc = syscalls.get(c.name)
            calls = fmt_count(sc["total"] / sc["units"]) if sc and sc["units"] else "—"
            thr = ("%.0f MB/s" % (c.bytes / (c.median_pass() / 1e9) / 1e6)) if c.bytes and \
                workload in ("W2s", "W2", "W3", "W4") else ""
            if reference is None:
                pair = {"vfs-Hfgetc": "FILE-getc", "vfs-Hfgets": "FILE-fgets"}.get(c.backend)
                rel = ("%s of %s" % (fmt_ratio(c.median_unit() / cases[workload + "/" + pair]
                                               .median_unit()), pair)
                       if pair and workload + "/" + pair in cases else "")
            elif reference == c.backend or workload + "/" + reference not in cases:
                rel = "1"
            else:
                rel = fmt_ratio(c.median_unit() / cases[workload + "/" + reference].median_unit())
            rows.append(("`%s`" % c.backend, BACKENDS.get(c.backend, ""),
                         "**%s**" % fmt_ns(statistics.median(per)),
                         "%s – %s" % (fmt_ns(min(per)), fmt_ns(max(per))),
                         fmt_ns(c.median_pass()), thr, rel, calls))
        ref_head = {"W5": "vs. its peer", "W6": "÷ into 1k", "W6d": "÷ from 1k",
                    "W7": "÷ index bytes", "W9w": "÷ readers alone", "W11": "÷ among 1",
                    "W10": "÷ 1 thread", "W10c": "÷ pread loop"}.get(
            workload, "time ÷ vfs")
        unit = mine[0].unit
        out.append(table(["backend", "what it does", "median per %s" % unit, "min – max",
                          "per pass", "throughput", ref_head, "syscalls per %s" % unit], rows))
        out.append("")
    return "\n".join(out)


def thread_cases(cases):
    """{backend: {threads: case}} of W9, backends in THREAD_BACKENDS order."""
    found = {}
    for c in cases.values():
        split = split_threads(c.backend) if c.workload == "W9" else None
        if split:
            found.setdefault(split[0], {})[split[1]] = c
    return {b: found[b] for b in THREAD_BACKENDS + sorted(set(found) - set(THREAD_BACKENDS))
            if b in found}


def fmt_byte_rate(per_second):
    return "%.1f GB/s" % (per_second / 1e9)


def fmt_rate(per_second):
    if per_second >= 1e6:
        return "%.2f M/s" % (per_second / 1e6)
    if per_second >= 1e3:
        return "%.0f k/s" % (per_second / 1e3)
    return "%.0f/s" % per_second


def scaling_section(cases, chart_name):
    """W9: files per second by threads, and each backend's ratio to its own single thread."""
    by_backend = thread_cases(cases)
    if not by_backend:
        return ""
    rounds = max(len(c.round_units()) for t in by_backend.values() for c in t.values())
    head = ["backend", "what it does"] + ["%d thread%s" % (n, "" if n == 1 else "s")
                                          for n in THREADS] + ["8 ÷ 1 per round"]
    rows = []
    for backend, by_threads in by_backend.items():
        one = by_threads.get(1)
        cells = []
        for n in THREADS:
            c = by_threads.get(n)
            if not c:
                cells.append("—")
                continue
            rate = 1e9 / c.median_unit()
            cell = "**%s**" % fmt_rate(rate)
            if one and n != 1:
                cell += " · %s" % fmt_ratio(one.median_unit() / c.median_unit())
            cells.append(cell)
        eight = by_threads.get(8)
        per_round = (" · ".join(fmt_ratio(x / y) for x, y in zip(one.round_units(),
                                                               eight.round_units()))
                     if one and eight else "—")
        rows.append(["`%s`" % backend, BACKENDS.get(backend, "")] + cells + [per_round])
    out = ["### %s: %s\n" % (shown("W9"), dict(WORKLOADS)["W9"])]
    out.append("`small_read`'s files (every file of at most 16 KiB, in its shuffled order), cut into as "
               "many consecutive shares as there are threads; each thread opens, sizes, reads "
               "whole and closes the files of its share, into a buffer of its own. The library "
               "reads its one package, shared by every thread. Files per second of all threads "
               "together (the median over %d rounds), then the ratio to the same backend's single "
               "thread.\n" % rounds)
    out.append(table(head, rows))
    out.append("")
    out.append("![throughput by threads, as a multiple of one thread's](%s)\n" % chart_name)
    return "\n".join(out)


def scaling_chart(cases, path):
    """Each backend's throughput with 1 to 8 threads as a multiple of its single thread's."""
    by_backend = {b: t for b, t in thread_cases(cases).items() if 1 in t}
    if not by_backend:
        return
    ratios = {b: {n: t[1].median_unit() / c.median_unit() for n, c in t.items()}
              for b, t in by_backend.items()}
    colors = {"vfs": "#2b6cb0", "loose": "#dd8844", "physfs": "#38a169", "pread": "#718096",
              "mmap": "#a0aec0"}
    labels = {"vfs": "vfs (this library)", "loose": "loose files", "physfs": "PhysFS (stored zip)",
              "pread": "pread (limit)", "mmap": "mmap + memcpy (limit)"}
    ends = []  # [y ratio, label, color]: the text right of each line's last point
    for backend, per in ratios.items():
        last = max(per)
        rate = 1e9 / by_backend[backend][last].median_unit()
        ends.append([per[last], "%s: %s, %s" % (labels.get(backend, backend), fmt_ratio(per[last]),
                                                fmt_rate(rate)), colors.get(backend, "#805ad5")])
    # About 7 px per character of 12 px sans-serif text.
    width, height, left, top, bottom = 0, 420, 60, 56, 50
    right = 24 + int(7 * max(len(e[1]) for e in ends))
    width = max(760, left + right + 420)
    plot_w, plot_h = width - left - right, height - top - bottom
    hi = max([8.0] + [r for per in ratios.values() for r in per.values()])
    hi = float(int(hi) + 1)

    def x_of(n):  # 1, 2, 4, 8 evenly spaced
        return left + plot_w * (THREADS.index(n) / (len(THREADS) - 1))

    def y_of(r):
        return top + plot_h * (1 - r / hi)

    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="13">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="24" font-size="15" font-weight="bold">threaded_read (W9): small '
           'files read by 1 to 8 threads at once</text>',
           '<text x="10" y="42" fill="#555">throughput of all threads together as a multiple of '
           'one thread\'s, per backend (higher is better); dashed: ideal</text>']
    r = 0
    while r <= hi:
        y = y_of(r)
        svg.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#e2e8f0"/>' %
                   (left, y, left + plot_w, y))
        svg.append('<text x="%d" y="%.1f" text-anchor="end" fill="#555" font-size="11">%d×</text>'
                   % (left - 6, y + 4, r))
        r += 1 if hi <= 10 else 2
    for n in THREADS:
        x = x_of(n)
        svg.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#999"/>' %
                   (x, top + plot_h, x, top + plot_h + 4))
        svg.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#555" font-size="11">%d'
                   '</text>' % (x, top + plot_h + 17, n))
    svg.append('<text x="%d" y="%d" text-anchor="middle" fill="#555" font-size="11">threads'
               '</text>' % (left + plot_w // 2, top + plot_h + 34))
    svg.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#999"/>' %
               (left, top + plot_h, left + plot_w, top + plot_h))
    svg.append('<path d="%s" fill="none" stroke="#999" stroke-dasharray="5 4"/>' % " ".join(
        "%s%.1f %.1f" % ("M" if i == 0 else "L", x_of(n), y_of(n)) for i, n in enumerate(THREADS)))
    # The library's target: 6× with 8 threads.
    ty = y_of(6.0)
    svg.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#c53030" stroke-dasharray="2 3"/>'
               % (left, ty, left + plot_w, ty))
    svg.append('<text x="%d" y="%.1f" fill="#c53030" font-size="11">the library\'s target: 6× '
               'with 8 threads</text>' % (left + 8, ty - 5))
    for backend, per in ratios.items():
        color = colors.get(backend, "#805ad5")
        points = [(x_of(n), y_of(per[n])) for n in THREADS if n in per]
        svg.append('<path d="%s" fill="none" stroke="%s" stroke-width="%s"/>' % (
            " ".join("%s%.1f %.1f" % ("M" if i == 0 else "L", x, y)
                     for i, (x, y) in enumerate(points)), color,
            "3" if backend == "vfs" else "2"))
        for x, y in points:
            svg.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (x, y, color))
    # Labels right of the plot, moved apart where lines end close together.
    ends = sorted([y_of(r), text, color] for r, text, color in ends)
    for i in range(1, len(ends)):
        ends[i][0] = max(ends[i][0], ends[i - 1][0] + 15)
    for y, text, color in ends:
        svg.append('<text x="%d" y="%.1f" fill="%s" font-size="12">%s</text>' %
                   (left + plot_w + 10, y + 4, color, text))
    svg.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(svg) + "\n")


def syscall_section(cases, syscalls):
    rows = []
    for name, sc in sorted(syscalls.items(), key=lambda kv: case_key(kv[0])):
        units = sc["units"]
        if not units:
            continue
        top = sorted(sc["calls"].items(), key=lambda kv: -kv[1])
        named = sum(v for k, v in top)
        parts = ["%s %s" % (k, fmt_count(v / units)) for k, v in top[:5] if v > 0]
        other = sc["total"] - named
        if other > 0:
            parts.append("other %s" % fmt_count(other / units))
        unit = cases[name].unit if name in cases else "unit"
        rows.append((shown_case(name), unit, fmt_count(sc["total"] / units),
                     "{:,} in {:,} {}".format(sc["total"], units, plural(unit, units)),
                     ", ".join(parts) or "none"))
    return table(["case", "per", "calls per op", "calls counted", "by call, per op"], rows)


def chart(cases, path):
    order = ["vfs", "loose", "physfs", "pread", "mmap"]
    bars = [cases["W2s/" + b] for b in order if "W2s/" + b in cases]
    if not bars:
        return
    width, left, right, bar, gap, top = 760, 190, 110, 26, 14, 56
    height = top + len(bars) * (bar + gap) + 40
    hi = max(max(c.per_unit) for c in bars)
    scale = (width - left - right) / hi
    colors = {"vfs": "#2b6cb0", "pread": "#718096", "mmap": "#a0aec0"}
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="13">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="24" font-size="15" font-weight="bold">small_read (W2s): open + size + '
           'read + close of a file of at most 16 KiB</text>' % 10,
           '<text x="10" y="42" fill="#555">median ns per file over the repetitions; the whisker '
           'spans min to max (lower is better)</text>']
    for i, c in enumerate(bars):
        y = top + i * (bar + gap)
        med = c.median_unit()
        color = colors.get(c.backend, "#dd8844")
        label = {"pread": "pread (limit)", "mmap": "mmap + memcpy (limit)",
                 "vfs": "vfs (this library)", "loose": "loose files",
                 "physfs": "PhysFS (stored zip)"}.get(c.backend, c.backend)
        svg.append('<text x="%d" y="%d" text-anchor="end">%s</text>' %
                   (left - 8, y + bar * 0.68, label))
        svg.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>' %
                   (left, y, med * scale, bar, color))
        lo, hi_c = min(c.per_unit) * scale + left, max(c.per_unit) * scale + left
        mid = y + bar / 2
        svg.append('<path d="M%.1f %.1f H%.1f M%.1f %.1f V%.1f M%.1f %.1f V%.1f" stroke="black" '
                   'stroke-width="1.2"/>' % (lo, mid, hi_c, lo, mid - 6, mid + 6, hi_c, mid - 6,
                                              mid + 6))
        svg.append('<text x="%.1f" y="%d">%s</text>' % (hi_c + 8, y + bar * 0.68,
                                                          "{:,.0f} ns".format(med)))
    axis_y = top + len(bars) * (bar + gap) + 4
    svg.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#999"/>' %
               (left, axis_y, width - right, axis_y))
    # The smallest of 1, 2, 5 times a power of ten that needs at most eight ticks.
    power = 10 ** max(0, len(str(int(hi))) - 2)
    step = next(m * power for m in (1, 2, 5, 10, 20, 50, 100) if hi / (m * power) <= 8)
    v = 0.0
    while v <= hi:
        x = left + v * scale
        svg.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#999"/>' %
                   (x, axis_y, x, axis_y + 4))
        svg.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#555" font-size="11">%s'
                   '</text>' % (x, axis_y + 17, "{:,.0f}".format(v)))
        v += step
    svg.append('<text x="%d" y="%d" text-anchor="end" fill="#555" font-size="11">ns per file'
               '</text>' % (width - 10, axis_y + 17))
    svg.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(svg) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", required=True, nargs="+", help="one JSON per round, in order")
    ap.add_argument("--facts", required=True)
    ap.add_argument("--syscalls", required=True)
    ap.add_argument("--pack", help="bench/pack's JSON (VFS_PACK_OUT): packing against tar")
    ap.add_argument("--data", required=True)
    ap.add_argument("--reps", required=True)
    ap.add_argument("--md", required=True)
    ap.add_argument("--svg", required=True)
    ap.add_argument("--threads-svg", help="W9's chart (default: performance-threads.svg beside "
                    "--svg)")
    args = ap.parse_args()

    benches = []
    for path in args.bench:
        with open(path) as f:
            benches.append(json.load(f))
    bench = benches[0]
    with open(args.facts) as f:
        facts = json.load(f)
    with open(args.syscalls) as f:
        sc = json.load(f)
    pack = None
    if args.pack and os.path.exists(args.pack):
        with open(args.pack) as f:
            pack = json.load(f)
    cases = load_cases(benches)
    rounds = len(benches)
    syscalls = {by_short_name(name): figures for name, figures in sc["cases"].items()}
    build_dir = os.path.dirname(os.path.abspath(args.data))
    ctx = bench.get("context", {})
    tool = {"perf": "`perf stat` on the kernel's syscall tracepoints",
            "strace": "`strace -f -c`"}[sc["tool"]]
    svg_name = os.path.basename(args.svg)
    chart(cases, args.svg)
    threads_svg = args.threads_svg or os.path.join(os.path.dirname(args.svg),
                                                   "performance-threads.svg")
    scaling_chart(cases, threads_svg)

    small, medium, large = facts["small"], facts["medium"], facts["large"]
    sizes = facts["sizes"]
    mem = facts["index_memory"]
    resource_bytes = small["bytes"] + medium["bytes"] + large["bytes"]
    md = []
    md.append("# Performance\n")
    md.append("Generated by `bench/run` from the run of %s. Do not edit: run `bench/run` again "
              "(a few minutes; the data set is written once and reused).\n" %
              ctx.get("date", datetime.datetime.now().isoformat(timespec="seconds")))
    md.append("## Where the library stands\n")
    rows, verdicts = target_rows(cases, facts, syscalls, pack)
    md.append("%d rounds, one after the other, each a process of its own that runs every case %s "
              "times with the repetitions of all cases interleaved at random. Each round gives its "
              "own ratio of medians; a target is met or missed only when every round says so, "
              "and is otherwise within noise: the rounds disagree, and one run could have called "
              "it either way. \"Missed by k×\" means the library's side would have to take k "
              "times less time (or memory) to meet the target.\n" % (rounds, args.reps))
    md.append(table(["workload", "target", "per round", "spread", "result"], rows))
    md.append("\n%d met, %d missed, %d within noise.\n" % (
        verdicts["met"], verdicts["missed"], verdicts["within noise"]))
    md.append("\nThe library's index takes %.1f bytes per entry in the data set's package and %.1f "
              "in the package of 100,000 entries (table slots only); everything InitVFS leaves "
              "allocated for the package of 100,000 entries comes to %.1f bytes per entry.\n" %
              (mem["game"]["bytes_per_entry"], mem["pack100k"]["bytes_per_entry"],
               facts["startup_heap_bytes_per_entry"]))
    md.append("![ns per small file by backend](%s)\n" % svg_name)
    md.append("## Machine\n")
    md.append(machine(args.data, build_dir, ctx, [b.get("context", {}) for b in benches]))
    md.append("")
    md.append("## Data set\n")
    md.append("Seed %d, written once to `%s`:\n" % (facts["seed"], os.path.relpath(
        facts["data_dir"], os.path.dirname(build_dir))))
    md.append("- %s resource files, %s: %s of 1–16 KiB (%s), %s of 64–512 KiB (%s), %s of 1–8 MiB "
              "(%s, the text file `%s` of %s among them), in nested directories such as "
              "`textures/world/rock_0123.dds`; and `%s` of %s." % (
                  "{:,}".format(facts["resource_files"]), fmt_bytes(resource_bytes),
                  "{:,}".format(small["files"]), fmt_bytes(small["bytes"]),
                  "{:,}".format(medium["files"]), fmt_bytes(medium["bytes"]),
                  "{:,}".format(large["files"]), fmt_bytes(large["bytes"]),
                  facts["text_file"]["name"], fmt_bytes(facts["text_file"]["bytes"]),
                  facts["big_file"]["name"], fmt_bytes(facts["big_file"]["bytes"])))
    md.append("- The same files in four forms: the package (%s; a fresh package as "
              "`paktool create` writes it, then one `AddFile` per file in name order), a loose "
              "directory tree, a stored zip (`zip -0`, %s) and one blob of every file back to "
              "back (%s) with an in-memory offset table." % (
                  fmt_bytes(sizes["package"]), fmt_bytes(sizes["zip"]), fmt_bytes(sizes["blob"])))
    md.append("- `add`, `startup` and `dir_listing`: packages of 1,000 and of 100,000 small files (%s and %s), laid out "
              "as appended adds leave them (a new index block of 64 places whenever the last one "
              "is full); the larger one holds `dir_listing`'s directory of 10,000 files among 40 others. `dir_listing`'s "
              "peers list the same directory as loose files and in a stored zip. `startup` also opens "
              "a package of 1,000,000 small files laid out the same way.\n" % (
                  fmt_bytes(sizes["package_1k"]), fmt_bytes(sizes["package_100k"])))
    split = breakdown_section(cases)
    if split:
        md.append("## Where a lookup's time goes\n")
        md.append(split)
    md.append("## Results\n")
    md.append("Median over %d rounds of %s repetitions, each repetition of one or more whole "
              "passes (the time per unit is the pass time divided by the units in it); min – max "
              "across every repetition of every round. Syscalls are counted in separate untimed "
              "passes.\n" % (rounds, args.reps))
    md.append(results_section(cases, syscalls))
    md.append(scaling_section(cases, os.path.relpath(threads_svg, os.path.dirname(args.md))))
    md.append("## System calls per operation\n")
    md.append("Counted with %s around `vfs_bench --count=CASE`, twice: the case's set-up and a "
              "warm-up, then either nothing or the same steps again; the difference is what those "
              "steps cost. %s\n" % (tool, "Under strace the long passes are sampled: `lookup` counts "
              "its first 4,000 lookups, `small_read`, `whole_read`, `chunked_read` and "
              "`threaded_read` their first 2,000 files, `add` its first 100 adds."
              if sc.get("sampled") else "Every case is counted over a whole pass."))
    md.append(syscall_section(cases, syscalls))
    md.append("")
    md.append("## How it is measured\n")
    md.append(
        "- One program (`bench/`, Google Benchmark) runs every case; "
        "`--benchmark_enable_random_interleaving` shuffles the repetitions of all cases, so a "
        "noisy spell on the machine spreads over every backend instead of hitting one. "
        "`bench/run` runs it once per round; the first round also checks the backends.\n"
        "- Every case times itself with a steady clock (manual time): set-up that has to be redone "
        "for each pass, such as `add`'s fresh copy of the package and its InitVFS, stays out. Before "
        "the repetitions of a case, an untimed warm-up runs part of a pass.\n"
        "- Before any timing, every backend is checked against the blob: every name found or not "
        "as it should be, every file read whole and byte for byte, a sample in chunks. This also "
        "puts every form of the data in the page cache: the figures are warm-cache figures.\n"
        "- Destination buffers are page-aligned (the kernel's copy is several times slower into a "
        "buffer that sits a few bytes off the source's 64-byte alignment). Chunked reads land in "
        "one 64 KiB buffer, whole files in one buffer of the largest file's size.\n"
        "- Every backend visits the same files in the same shuffled order; `lookup` probes every name "
        "and a miss made from each one (`rock_0123_x.dds`). Loose files are opened by absolute "
        "path. The 256 MiB file is read only by `large_read`.\n"
        "- The limits: `pread` and `mmap` look the name up in the blob's offset table (an "
        "`unordered_map`) and then make one `pread` call per read, or one `memcpy` out of a "
        "mapping faulted in beforehand (`mmap-fresh`: a mapping made afresh for each pass and "
        "faulted in as it is read); `vfs-mmap` is an experiment, not the library's read path: the "
        "library's lookup and its handles' record logic over a fresh read-only mapping of the "
        "package (a file that shrinks under a mapping raises SIGBUS, so the library reads through "
        "its descriptor); `md5map` computes the MD5 of the name with the library's own and "
        "probes a flat table of digests at most half full; `index-bytes` opens the package of "
        "100,000 entries, reads each index block whole with one `pread` along the chain, and "
        "closes it (`index-bytes-1m`: the same for the package of 1,000,000 entries).\n"
        "- Each `threaded_read` pass runs in a process forked for it, which starts the threads, warms each up "
        "on a few files, releases them together and is timed from the release to the end of the "
        "last thread's share; the benchmark process itself never has a second thread, so every "
        "other case runs as a single-threaded host would. Its ratios depend "
        "on the cores the machine leaves free while it runs (see the load averages above).\n"
        "- `text_read`'s reference is a plain `FILE` opened on the package and put at the text file's "
        "first data byte, read with `getc` and `fgets` for the same bytes.\n"
        "- The installed Google Benchmark library reports itself as a debug build; that only "
        "affects its own loop, which the manual timing leaves out.\n")
    with open(args.md, "w") as f:
        f.write("\n".join(md))


if __name__ == "__main__":
    main()

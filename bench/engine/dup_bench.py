#!/usr/bin/env python3
"""Runs the duplicate scan (sncli --mode dup) beside jdupes, rmlint, rdfind and fdupes on one
tree, warm and cold page cache, checks that all find the same groups and prints times, peak
memory and ratios. The cached rescan and its ratio to the first scan are reported too, and its
ratio to find, run again beside it round by round.

dup_bench.py SNCLI TREE WORKDIR [--tools find,jdupes,rmlint,rdfind,fdupes] [--cold] [--repeat N]
             [--cpus LIST] [--rescan-against OLD_SNCLI] [--first-against OLD_SNCLI [--drop-caches]]

Each tool runs N times; the best time is compared (the machine is shared, so the fastest run is
the one least disturbed), the median is shown beside it. With --cpus every run is pinned to those
CPUs (taskset), so a loaded machine disturbs each tool alike. `find -printf` (size, time and path
of every file) finds no groups: it shows what listing the tree costs, the floor of a cached
rescan.

Groups are compared as sets of files (device, inode): hard links count as one file on both
sides, groups of fewer than two files and groups of empty files are set aside.

With --rescan-against, only the cached rescan is measured, of OLD_SNCLI and SNCLI (each with its
own cache, made by a first scan) and `find -printf`, warm, the three interleaved round by round in
alternating order, so a load that comes and goes on a shared machine falls on all of them: best
and median wall time, median CPU time, peak memory and the per-round ratio to find, with the load
average over the rounds. With --first-against, the first scan (no cache) of OLD_SNCLI and SNCLI
and jdupes are measured the same way, warm, and with --cold also with the tree evicted before
every run (--drop-caches: the whole page cache, dentries and inodes dropped instead, which needs
root and also makes the walk's listings and stats cold); the rows of the two builds are checked
byte for byte and their groups against jdupes'. OLD_SNCLI is a copy of an earlier build's tools/sncli kept beside that
build's engine/libsarnovel_core.so (as ../engine/ from it), which it loads.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def size_summary(tree):
    """The tree's regular files: count, bytes, size quantiles and how many fall in each key form."""
    sizes = []
    for root, _, files in os.walk(tree):
        for name in files:
            st = os.lstat(os.path.join(root, name))
            if (st.st_mode & 0o170000) == 0o100000:
                sizes.append(st.st_size)
    if not sizes:
        return "no files"
    sizes.sort()
    q = lambda f: sizes[min(len(sizes) - 1, int(f * len(sizes)))]
    small = sum(1 for s in sizes if s <= 150)
    whole = sum(1 for s in sizes if 150 < s <= 32768)
    return ("%d files, %.1f MB; sizes min %d, median %d, mean %d, p90 %d, p99 %d, max %d; "
            "%d of up to 150 bytes, %d of 151 bytes to 32 KiB, %d larger" %
            (len(sizes), sum(sizes) / 1e6, sizes[0], q(0.5), sum(sizes) // len(sizes), q(0.9), q(0.99), sizes[-1],
             small, whole, len(sizes) - small - whole))


def evict(tree):
    """Drops the tree's pages from the page cache (only this tree's, not the machine's)."""
    for root, _, files in os.walk(tree):
        for name in files:
            p = os.path.join(root, name)
            if os.path.islink(p):
                continue
            try:
                fd = os.open(p, os.O_RDONLY)
            except OSError:
                continue
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)


CPUS = None


def run(argv, stdout_path, cpu=None):
    """Runs argv under GNU time, returns (seconds, peak resident KiB of the tool itself); appends
    its user + system seconds to `cpu` when given."""
    peak_path = stdout_path + ".peak"
    pin = ["taskset", "-c", CPUS] if CPUS else []
    with open(stdout_path, "wb") as out:
        start = time.monotonic()
        status = subprocess.call(pin + ["/usr/bin/time", "-f", "%U %S %M", "-o", peak_path] + argv, stdout=out,
                                 stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - start
    if status not in (0, 1):  # some tools give 1 for "found duplicates"
        raise RuntimeError("%s failed with %d" % (argv[0], status))
    user, system, peak = open(peak_path).read().split()[-3:]
    if cpu is not None:
        cpu.append(float(user) + float(system))
    return seconds, int(peak)


def load_average():
    return float(open("/proc/loadavg").read().split()[0])


def compare_rescans(old_sncli, new_sncli, tree, work, repeat):
    """Cached rescans of two builds and find, interleaved; see the module's text."""
    runs = {}
    for name, sncli in (("old", old_sncli), ("new", new_sncli)):
        home = os.path.join(work, "home-" + name)
        shutil.rmtree(home, ignore_errors=True)
        argv = [sncli, "--mode", "dup", "--root", tree, "--home", home]
        run(argv, os.path.join(work, name + "-first.txt"))
        runs[name] = argv
    runs["find"] = ["find", tree, "-type", "f", "-printf", "%s %T@ %p\n"]
    names = ["old", "new", "find"]
    times = {n: [] for n in names}
    cpu = {n: [] for n in names}
    peaks = {n: [] for n in names}
    loads = []
    for round_number in range(repeat):
        loads.append(load_average())
        for name in names if round_number % 2 == 0 else names[::-1]:
            seconds, peak = run(runs[name], os.path.join(work, name + "-rescan.txt"), cpu[name])
            times[name].append(seconds)
            peaks[name].append(peak)
    print("\ncached rescan, warm: %s, %d rounds, CPUs %s, load %.1f to %.1f (median %.1f)" %
          (tree, repeat, CPUS or "all", min(loads), max(loads), statistics.median(loads)))
    print("%-6s %9s %9s %9s %10s %13s %13s" % ("build", "best s", "median s", "CPU s", "peak MiB", "/ find best",
                                                 "/ find median"))
    for name in names:
        ratios = [t / f for t, f in zip(times[name], times["find"])]
        print("%-6s %9.3f %9.3f %9.3f %10.1f %13.2f %13.2f" %
              (name, min(times[name]), statistics.median(times[name]), statistics.median(cpu[name]),
               max(peaks[name]) / 1024.0, min(ratios), statistics.median(ratios)))
    return 0


def drop_caches():
    """Drops the whole page cache, dentries and inodes: the listing and stat calls go to the disk too."""
    subprocess.check_call(["sync"])
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def rows_of(path):
    """The scan's rows, without its timings."""
    with open(path, "rb") as f:
        return [line for line in f if not line.startswith(b"performance ")]


def compare_first_scans(old_sncli, new_sncli, tree, work, repeat, mode):
    """First scans of two builds and jdupes, interleaved round by round; see the module's text."""
    runs = {}
    for name, sncli in (("old", old_sncli), ("new", new_sncli)):
        runs[name] = [sncli, "--mode", "dup", "--root", tree, "--home", os.path.join(work, "home-" + name)]
    runs["jdupes"] = ["jdupes", "-r", "-q", tree]
    names = ["old", "new", "jdupes"]
    times = {n: [] for n in names}
    cpu = {n: [] for n in names}
    peaks = {n: [] for n in names}
    loads = []
    if mode == "warm":
        for name in names:  # warm-up: the tree's pages and the programs
            shutil.rmtree(os.path.join(work, "home-" + name), ignore_errors=True)
            run(runs[name], os.path.join(work, name + "-first.txt"))
    for round_number in range(repeat):
        loads.append(load_average())
        for name in names if round_number % 2 == 0 else names[::-1]:
            shutil.rmtree(os.path.join(work, "home-" + name), ignore_errors=True)
            if mode == "drop":
                drop_caches()
            elif mode == "cold":
                evict(tree)
            seconds, peak = run(runs[name], os.path.join(work, name + "-first.txt"), cpu[name])
            times[name].append(seconds)
            peaks[name].append(peak)
    same_rows = rows_of(os.path.join(work, "old-first.txt")) == rows_of(os.path.join(work, "new-first.txt"))
    reference = group_set(blank_line_groups(os.path.join(work, "jdupes-first.txt")))
    groups = {n: group_set(sncli_groups(os.path.join(work, n + "-first.txt"))) for n in ("old", "new")}
    print("\nfirst scan, %s: %s, %d rounds, CPUs %s, load %.1f to %.1f (median %.1f)" %
          (mode, tree, repeat, CPUS or "all", min(loads), max(loads), statistics.median(loads)))
    print("%-7s %9s %9s %9s %10s %15s %15s" % ("tool", "best s", "median s", "CPU s", "peak MiB", "jdupes/x best",
                                                 "jdupes/x median"))
    for name in names:
        ratios = [j / t for t, j in zip(times[name], times["jdupes"])]
        print("%-7s %9.3f %9.3f %9.3f %10.1f %15.2f %15.2f" %
              (name, min(times[name]), statistics.median(times[name]), statistics.median(cpu[name]),
               max(peaks[name]) / 1024.0, max(ratios), statistics.median(ratios)))
    print("rows old vs new: %s; groups: old %s jdupes, new %s jdupes (%d groups)" %
          ("byte-identical" if same_rows else "DIFFERENT", "=" if groups["old"] == reference else "!=",
           "=" if groups["new"] == reference else "!=", len(reference)))
    return 0 if same_rows and groups["new"] == reference else 1


def identity(path):
    st = os.lstat(path)
    return (st.st_dev, st.st_ino, st.st_size)


def group_set(groups):
    out = set()
    for paths in groups:
        files = set()
        for p in paths:
            try:
                files.add(identity(p))
            except OSError:
                pass
        if len(files) >= 2 and next(iter(files))[2] > 0:
            out.add(frozenset(files))
    return out


def blank_line_groups(path):
    groups, current = [], []
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        line = line.rstrip("\n")
        if not line:
            if current:
                groups.append(current)
            current = []
        else:
            current.append(line)
    if current:
        groups.append(current)
    return groups


def sncli_groups(path):
    groups = {}
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        if not line.startswith("row "):
            continue
        fields = dict(f.split("=", 1) for f in line.split(" ")[2:] if "=" in f and not f.startswith("text"))
        text1 = line.split(" text1=", 1)[1].split(" text2=", 1)[0]
        groups.setdefault(fields["group"], []).append(text1)
    return list(groups.values())


def rdfind_groups(path):
    groups = {}
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        if line.startswith("#") or not line.strip():
            continue
        parts = line.rstrip("\n").split(" ", 7)
        groups.setdefault(abs(int(parts[1])), []).append(parts[7])
    return list(groups.values())


def tools(sncli, tree, work):
    home = os.path.join(work, "home")
    return {
        "brevalo": (lambda: [sncli, "--mode", "dup", "--root", tree, "--home", home], sncli_groups,
                    lambda: shutil.rmtree(home, ignore_errors=True)),
        "jdupes": (lambda: ["jdupes", "-r", "-q", tree], blank_line_groups, None),
        "rmlint": (lambda: ["rmlint", "-T", "df", "-o", "fdupes:" + os.path.join(work, "rmlint.out"), tree],
                   lambda _: blank_line_groups(os.path.join(work, "rmlint.out")), None),
        "rdfind": (lambda: ["rdfind", "-dryrun", "true", "-outputname", os.path.join(work, "rdfind.out"), tree],
                   lambda _: rdfind_groups(os.path.join(work, "rdfind.out")), None),
        "fdupes": (lambda: ["fdupes", "-r", "-q", tree], blank_line_groups, None),
        "find": (lambda: ["find", tree, "-type", "f", "-printf", "%s %T@ %p\n"], None, None),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("sncli")
    ap.add_argument("tree")
    ap.add_argument("work")
    ap.add_argument("--tools", default="find,jdupes,rmlint,rdfind,fdupes")
    ap.add_argument("--cpus", help="pin every run to these CPUs, e.g. 2,3")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--cold", action="store_true", help="also measure with the tree evicted from the page cache")
    ap.add_argument("--rescan-against", metavar="OLD_SNCLI",
                    help="only the cached rescan, this build against SNCLI, interleaved with find")
    ap.add_argument("--first-against", metavar="OLD_SNCLI",
                    help="only the first scan, this build against OLD_SNCLI, interleaved with jdupes")
    ap.add_argument("--drop-caches", action="store_true",
                    help="with --first-against and --cold: drop the whole page cache instead of evicting the tree")
    args = ap.parse_args()
    global CPUS
    CPUS = args.cpus
    os.makedirs(args.work, exist_ok=True)
    if args.rescan_against:
        return compare_rescans(os.path.abspath(args.rescan_against), os.path.abspath(args.sncli),
                               os.path.abspath(args.tree), os.path.abspath(args.work), args.repeat)
    if args.first_against:
        status = 0
        for mode in ["warm"] + ((["drop"] if args.drop_caches else ["cold"]) if args.cold else []):
            status |= compare_first_scans(os.path.abspath(args.first_against), os.path.abspath(args.sncli),
                                          os.path.abspath(args.tree), os.path.abspath(args.work), args.repeat, mode)
        return status
    # The home must be absolute: the engine keeps no cache under a relative one, and the cached
    # rescan would silently measure a second first scan.
    table = tools(os.path.abspath(args.sncli), os.path.abspath(args.tree), os.path.abspath(args.work))
    names = ["brevalo"] + [t for t in args.tools.split(",") if t]
    results = {}
    find_beside = {}  # mode: best time of find run beside the cached rescans
    reference = None
    modes = ["warm"] + (["cold"] if args.cold else [])
    for mode in modes:
        for name in names:
            argv, parse, reset = table[name]
            times, peaks = [], []
            for _ in range(args.repeat):
                if reset:
                    reset()  # the first scan has no cache
                if mode == "cold":
                    evict(args.tree)
                out = os.path.join(args.work, name + ".txt")
                seconds, peak = run(argv(), out)
                times.append(seconds)
                peaks.append(peak)
            if parse is None:  # a listing, not a duplicate finder
                results[(mode, name)] = (min(times), statistics.median(times), max(peaks), 0, "(lists only)")
                continue
            groups = group_set(parse(out))
            if reference is None:
                reference = groups
            same = "same" if groups == reference else "DIFFERENT (%d vs %d groups)" % (len(groups), len(reference))
            results[(mode, name)] = (min(times), statistics.median(times), max(peaks), len(groups), same)
        # The cached rescan: the same home twice, the second timed. Its floor, find, runs again
        # beside it round by round: the machine's speed drifts over the minutes the finders take.
        argv, _, reset = table["brevalo"]
        reset()
        run(argv(), os.path.join(args.work, "first.txt"))
        times, peaks, beside = [], [], []
        for _ in range(args.repeat):
            if mode == "cold":
                evict(args.tree)
            seconds, peak = run(argv(), os.path.join(args.work, "rescan.txt"))
            times.append(seconds)
            peaks.append(peak)
            if "find" in names:
                if mode == "cold":
                    evict(args.tree)
                beside.append(run(table["find"][0](), os.path.join(args.work, "find.txt"))[0])
        results[(mode, "brevalo-cached")] = (min(times), statistics.median(times), max(peaks), 0, "")
        if beside:
            find_beside[mode] = min(beside)

    print("\ntree %s: %s" % (args.tree, size_summary(args.tree)))
    for mode in modes:
        first = results[(mode, "brevalo")][0]
        print("\n%s page cache: %s" % (mode, args.tree))
        print("%-16s %9s %9s %10s %8s %10s  %s" % ("tool", "best s", "median s", "peak MiB", "groups", "x brevalo",
                                                   "groups vs brevalo"))
        for name in names + ["brevalo-cached"]:
            best, median, peak, count, same = results[(mode, name)]
            print("%-16s %9.3f %9.3f %10.1f %8s %10.2f  %s" % (name, best, median, peak / 1024.0, count or "",
                                                               best / first, same))
        finders = [n for n in names if n not in ("brevalo", "find")]
        cached = results[(mode, "brevalo-cached")][0]
        line = "first scan / cached rescan = %.2f" % (first / cached)
        if finders:
            line += "; fastest other tool / brevalo = %.2f" % (min(results[(mode, n)][0] for n in finders) / first)
        if "find" in names:
            line += "; cached rescan / find run beside it = %.2f (%.3f s)" % (cached / find_beside[mode],
                                                                           find_beside[mode])
        if "jdupes" in names:
            jdupes_peak = max(1, results[(mode, "jdupes")][2])
            line += "; peak / jdupes' = %.2f (cached rescan %.2f)" % (results[(mode, "brevalo")][2] / jdupes_peak,
                                                                      results[(mode, "brevalo-cached")][2] / jdupes_peak)
        print(line)
    bad = [k for k, v in results.items() if v[4].startswith("DIFFERENT")]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times the large-file scan beside gdu, ncdu and find on the same trees, each run as a process.

  large_bench.py BUILD_DIR [--data DIR] [--runs 7] [--baseline BIN] [--trees /usr,generated]

BUILD_DIR holds bench/engine/bench_engine_large_scan (a release build with BREVALO_BUILD_BENCH).
"generated" is make_tree.py walk: 200,000 files in 4,000 folders, 40 of them large. Each command
runs on all CPUs, pinned to two and pinned to one (taskset), warm (after one untimed run) and,
when this user may drop the page cache, cold. Prints the median and the best of the runs: on a
shared machine the best is the figure least disturbed by other load.
--baseline adds another build's scan binary (e.g. one built before a change) to every table.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def can_drop_caches():
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3")
        return True
    except OSError:
        return False


def drop_caches():
    subprocess.run(["sync"], check=False)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3")


def time_once(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    return elapsed, done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--data", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "brevalo-bench-engine"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--baseline")
    parser.add_argument("--trees", default="/usr,generated")
    args = parser.parse_args()

    scan = os.path.join(args.build, "bench/engine/bench_engine_large_scan")
    trees = []
    for tree in args.trees.split(","):
        if tree == "generated":
            dest = os.path.join(args.data, "large")
            marker = os.path.join(args.data, "large.made")
            if not os.path.exists(marker):
                subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"), "walk", dest, "--files", "200000",
                                "--folders", "4000", "--large", "40"], check=True)
                open(marker, "w").close()
            trees.append(("200,000 files in 4,000 folders", dest))
        else:
            trees.append((tree, tree))

    tools = [("engine large-file scan", lambda t: [scan, t])]
    if args.baseline:
        tools.append(("engine, baseline build", lambda t: [args.baseline, t]))
    if shutil.which("gdu"):
        tools.append(("gdu -n -p", lambda t: ["gdu", "-n", "-p", t]))
    if shutil.which("ncdu"):
        tools.append(("ncdu -0 -o /dev/null", lambda t: ["ncdu", "-0", "-o", "/dev/null", t]))
    tools.append(("find -type f -size +10M", lambda t: ["find", t, "-type", "f", "-size", "+10M"]))

    cpus = sorted(os.sched_getaffinity(0))
    pins = [("all %d CPUs" % len(cpus), None)]
    if len(cpus) > 2:
        pins.append(("pinned to 2", "%d,%d" % (cpus[0], cpus[1])))
    pins.append(("pinned to 1", "%d" % cpus[0]))
    temps = ["warm"] + (["cold"] if can_drop_caches() else [])
    if "cold" not in temps:
        print("cold runs skipped: the page cache cannot be dropped here")
    with open("/proc/loadavg") as f:
        print("load average before: %s" % " ".join(f.read().split()[:3]))

    for label, tree in trees:
        for temp in temps:
            for pin_label, pin in pins:
                print("\n%s, %s, %s (seconds, %d runs)" % (label, temp, pin_label, args.runs))
                print("  %-26s %8s %8s" % ("", "median", "best"))
                for name, make in tools:
                    cmd = make(tree)
                    if pin:
                        cmd = ["taskset", "-c", pin] + cmd
                    if temp == "warm":
                        time_once(cmd)
                    times = []
                    for _ in range(args.runs):
                        if temp == "cold":
                            drop_caches()
                        elapsed, code, out = time_once(cmd)
                        times.append(elapsed)
                    note = "" if code == 0 else "  (exit %d)" % code
                    if name.startswith("engine"):
                        note += "  rows %s" % out.decode().strip()
                    print("  %-26s %8.3f %8.3f%s" % (name, statistics.median(times), min(times), note))
    with open("/proc/loadavg") as f:
        print("\nload average after: %s" % " ".join(f.read().split()[:3]))


if __name__ == "__main__":
    main()

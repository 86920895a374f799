#!/usr/bin/env python3
"""Times the large-file scan beside gdu, ncdu and find on the same trees, each run as a process.

  large_bench.py BUILD_DIR [--data DIR] [--runs 7] [--baseline BIN] [--trees /usr,generated]
                 [--pins all,2,1] [--temps warm,cold] [--tools engine,gdu,ncdu,find]

BUILD_DIR holds bench/engine/bench_engine_large_scan (a release build with BREVALO_BUILD_BENCH).
"generated" is make_tree.py walk: 200,000 files in 4,000 folders, 40 of them large; any other
name is a folder to scan as it is. Each command runs on all CPUs, pinned to two and pinned to one
(taskset), warm (after one untimed run) and, when this user may drop the page cache, cold (the
cache dropped before every run). The tools take turns run by run, so a change in the machine's
load falls on all of them alike. Prints the median and the best of the wall times, and the median
CPU time (user + system) of the process: on a shared machine the best is the figure least
disturbed by other load.
--baseline adds another build's scan binary (e.g. one built before a change) to every table; a
libsarnovel_core.so beside it is the one it loads.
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


def time_once(cmd, env=None):
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read()
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    return elapsed, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), out


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--data", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "brevalo-bench-engine"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--baseline")
    parser.add_argument("--trees", default="/usr,generated")
    parser.add_argument("--pins", default="all,2,1", help="any of all, 2, 1")
    parser.add_argument("--temps", default="warm,cold", help="any of warm, cold")
    parser.add_argument("--tools", default="engine,gdu,ncdu,find", help="any of engine, gdu, ncdu, find")
    args = parser.parse_args()
    wanted_pins = args.pins.split(",")
    wanted_tools = args.tools.split(",")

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

    tools = []  # (name, command maker, environment)
    if "engine" in wanted_tools:
        tools.append(("engine large-file scan", lambda t: [scan, t], None))
        if args.baseline:
            env = dict(os.environ)
            env["LD_LIBRARY_PATH"] = os.path.dirname(os.path.abspath(args.baseline))
            tools.append(("engine, baseline build", lambda t: [args.baseline, t], env))
    if "gdu" in wanted_tools and shutil.which("gdu"):
        tools.append(("gdu -n -p", lambda t: ["gdu", "-n", "-p", t], None))
    if "ncdu" in wanted_tools and shutil.which("ncdu"):
        tools.append(("ncdu -0 -o /dev/null", lambda t: ["ncdu", "-0", "-o", "/dev/null", t], None))
    if "find" in wanted_tools:
        tools.append(("find -type f -size +10M", lambda t: ["find", t, "-type", "f", "-size", "+10M"], None))

    cpus = sorted(os.sched_getaffinity(0))
    pins = []
    if "all" in wanted_pins:
        pins.append(("all %d CPUs" % len(cpus), None))
    if "2" in wanted_pins and len(cpus) > 2:
        pins.append(("pinned to 2", "%d,%d" % (cpus[0], cpus[1])))
    if "1" in wanted_pins:
        pins.append(("pinned to 1", "%d" % cpus[0]))
    temps = [t for t in ("warm", "cold") if t in args.temps.split(",")]
    if "cold" in temps and not can_drop_caches():
        temps.remove("cold")
        print("cold runs skipped: the page cache cannot be dropped here")
    print("load average before: %s" % loadavg())

    for label, tree in trees:
        for temp in temps:
            for pin_label, pin in pins:
                commands = []
                for name, make, env in tools:
                    cmd = make(tree)
                    commands.append((name, ["taskset", "-c", pin] + cmd if pin else cmd, env))
                if temp == "warm":
                    for _, cmd, env in commands:
                        time_once(cmd, env)
                times = {name: [] for name, _, _ in commands}
                cpu = {name: [] for name, _, _ in commands}
                notes = {}
                for _ in range(args.runs):
                    for name, cmd, env in commands:
                        if temp == "cold":
                            drop_caches()
                        elapsed, used, code, out = time_once(cmd, env)
                        times[name].append(elapsed)
                        cpu[name].append(used)
                        note = "" if code == 0 else "  (exit %d)" % code
                        if name.startswith("engine"):
                            note += "  rows %s" % out.decode().strip()
                        notes[name] = note
                print("\n%s, %s, %s (seconds, %d runs; load %s)" % (label, temp, pin_label, args.runs, loadavg()))
                print("  %-26s %8s %8s %8s" % ("", "median", "best", "cpu"))
                for name, _, _ in commands:
                    print("  %-26s %8.3f %8.3f %8.3f%s" % (name, statistics.median(times[name]), min(times[name]),
                                                           statistics.median(cpu[name]), notes[name]))
    print("\nload average after: %s" % loadavg())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Clang's thread-safety analysis over the tree: every fields' GUARDED_BY and every function's
REQUIRES, EXCLUDES, ACQUIRE and RELEASE (platform/thread_annotations.h) is checked by
`clang++ -fsyntax-only -Wthread-safety -Werror`, with the include paths and definitions of the
compile commands of an existing build (compile_commands.json).

  check_thread_safety.py BUILD_DIR            the translation units of app/, kit/, platform/,
                                              engine/ and virus_worker/ that include the annotations
  check_thread_safety.py BUILD_DIR FILE...    just these files

A unit that never includes the annotations cannot break them, so when the build's dependency log
(ninja -t deps) names every header a unit read, only those that reached the annotations are
parsed; a unit the log does not know is parsed anyway. Exits 1 when any unit fails."""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("app", "kit", "platform", "engine", "virus_worker")
ANNOTATIONS = "platform/thread_annotations.h"
CLANG = os.environ.get("CLANGXX", "clang++")
# Flags that say what the code means (paths, definitions, language); the rest is g++'s business.
KEPT_WITH_VALUE = ("-I", "-isystem", "-include", "-D", "-U")
KEPT_PREFIXES = ("-I", "-isystem", "-D", "-U", "-std=")


def kept_flags(command):
    words = shlex.split(command)[1:]
    flags, output = [], None
    i = 0
    while i < len(words):
        word = words[i]
        if word == "-o" and i + 1 < len(words):
            output = words[i + 1]
            i += 2
            continue
        if word in KEPT_WITH_VALUE and i + 1 < len(words):
            flags += [word, words[i + 1]]
            i += 2
            continue
        if word.startswith(KEPT_PREFIXES) or word == "-pthread":
            flags.append(word)
        i += 1
    return flags, output


def units_reaching_annotations(build_dir):
    """Object file -> whether its recorded headers include the annotations; None without a log."""
    try:
        listing = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    reaches, current = {}, None
    for line in listing.splitlines():
        if line and not line[0].isspace():
            current = line.split(":", 1)[0]
            reaches[current] = False
        elif current is not None and line.strip().endswith(ANNOTATIONS):
            reaches[current] = True
    return reaches


def database(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        return json.load(f)


def units_of_tree(build_dir):
    reaches = units_reaching_annotations(build_dir)
    units = []
    for entry in database(build_dir):
        path = os.path.realpath(entry["file"])
        rel = os.path.relpath(path, TOP)
        if not rel.startswith(tuple(f + os.sep for f in FOLDERS)) or not rel.endswith((".cc", ".cpp")):
            continue
        flags, output = kept_flags(entry["command"])
        if reaches is not None and output is not None and reaches.get(output) is False:
            continue
        units.append((path, flags))
    return units


def units_of_files(build_dir, files):
    known = {}
    try:
        for entry in database(build_dir):
            known[os.path.realpath(entry["file"])] = kept_flags(entry["command"])[0]
    except OSError:
        pass
    # A file outside the build (a fixture) needs only the top of the tree.
    plain = ["-I", TOP, "-std=c++20", "-pthread"]
    return [(os.path.realpath(f), known.get(os.path.realpath(f), plain)) for f in files]


def check(unit):
    path, flags = unit
    result = subprocess.run([CLANG, "-fsyntax-only", "-Wthread-safety", "-Werror", *flags, path],
                            capture_output=True, text=True)
    return path, result.returncode, result.stdout + result.stderr


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = argv[1]
    units = units_of_files(build_dir, argv[2:]) if len(argv) > 2 else units_of_tree(build_dir)
    start = time.monotonic()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, code, output in pool.map(check, units):
            if code != 0:
                failed += 1
                print(f"thread safety: {os.path.relpath(path, TOP)} fails", file=sys.stderr)
                sys.stderr.write(output)
    print(f"thread safety: {len(units)} units, {failed} failing, {time.monotonic() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

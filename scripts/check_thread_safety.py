#!/usr/bin/env python3
"""Clang's thread-safety analysis over the tree: every fields' GUARDED_BY and every function's
REQUIRES, EXCLUDES, ACQUIRE and RELEASE (platform/thread_annotations.h) is checked by
`clang++ -fsyntax-only -Wthread-safety -Werror`, with the include paths and definitions of the
compile commands of an existing build (compile_commands.json).

  check_thread_safety.py BUILD_DIR            the translation units of app/, kit/, platform/,
                                              engine/ and virus_worker/ that include the annotations
  check_thread_safety.py BUILD_DIR FILE...    just these files

A plain standard mutex carries no capability, so what it guards is out of the analysis' sight: a
production file of app/, kit/ or platform/ (and any file named on the command line) that declares
one fails, platform/os/mutex.h aside, which wraps it.

A unit that never includes the annotations cannot break them, so when the build's dependency log
(ninja -t deps) names every header a unit read, only those that reached the annotations are
parsed; a unit the log does not know is parsed anyway. Exits 1 when any unit fails.

A unit that passed is remembered by a key over clang's version, its flags and the content of every
file the log says it reads (in BREVALO_CHECK_CACHE, by default ~/.cache/brevalo/thread-safety), so
a run over an unchanged tree parses nothing again; any edit along a unit's includes changes its
key. Units named on the command line, and units whose log entry is stale, are always parsed."""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("app", "kit", "platform", "engine", "virus_worker")
ANNOTATIONS = "platform/thread_annotations.h"
PLAIN_FOLDERS = ("app", "kit", "platform")
WRAPPER = "platform/os/mutex.h"
PLAIN_MUTEX = re.compile(r"\bstd::(?:recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b")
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


def recorded_inputs(build_dir):
    """Object file -> the files its compile read (None when the log calls the entry stale); None
    without a log."""
    try:
        listing = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    inputs, current = {}, None
    for line in listing.splitlines():
        if line and not line[0].isspace():
            current = line.split(":", 1)[0]
            inputs[current] = [] if line.rstrip().endswith("(VALID)") else None
        elif current is not None and inputs[current] is not None and line.strip():
            inputs[current].append(os.path.realpath(os.path.join(build_dir, line.strip())))
    return inputs


def reaches_annotations(files):
    return any(f.endswith(ANNOTATIONS) for f in files)


class ResultCache:
    """Keys of units that passed, one empty file each."""

    def __init__(self, build_dir):
        self.folder = os.environ.get("BREVALO_CHECK_CACHE") or os.path.join(
            os.path.expanduser("~"), ".cache", "brevalo", "thread-safety")
        self.build_dir = os.path.realpath(build_dir)
        self.digests = {}
        try:
            self.compiler = subprocess.run([CLANG, "--version"], capture_output=True, text=True).stdout
        except OSError:
            self.compiler = None

    def _local(self, text):
        # Clones in other folders share entries: the tree's and the build's own folders drop out.
        return text.replace(self.build_dir, "<build>").replace(TOP, "<top>")

    def _digest(self, path):
        if path not in self.digests:
            try:
                with open(path, "rb") as f:
                    # A unity file names its sources by absolute path: taken relative to the top,
                    # its digest is the same in every clone.
                    data = f.read().replace(TOP.encode() + b"/", b"<top>/")
                    self.digests[path] = hashlib.sha256(data).hexdigest()
            except OSError:
                self.digests[path] = None
        return self.digests[path]

    def key(self, path, flags, files):
        if self.compiler is None or files is None:
            return None
        h = hashlib.sha256()
        h.update(self.compiler.encode())
        h.update(self._local("\0".join(flags)).encode())
        for f in sorted(set(files) | {path}):
            digest = self._digest(f)
            if digest is None:
                return None
            h.update(f"\0{self._local(f)}\0{digest}".encode())
        return h.hexdigest()

    def _entry(self, key):
        return os.path.join(self.folder, key[:2], key)

    def passed(self, key):
        return key is not None and os.path.exists(self._entry(key))

    def remember(self, key):
        if key is None:
            return
        try:
            os.makedirs(os.path.dirname(self._entry(key)), exist_ok=True)
            open(self._entry(key), "wb").close()
        except OSError:
            pass  # a cache that cannot be written only costs time


def database(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        return json.load(f)


def unity_sources(path):
    """The sources a CMake unity file (<target>.dir/Unity/unity_N_cxx.cxx) includes, by absolute
    path; None when `path` is not one."""
    if os.path.basename(os.path.dirname(path)) != "Unity" or not os.path.basename(path).startswith("unity_"):
        return None
    try:
        with open(path, encoding="utf-8") as f:
            return [line[len('#include "'):-1] for line in f.read().splitlines() if line.startswith('#include "')]
    except OSError:
        return []


def units_of_tree(build_dir, cache):
    """(path, flags, cache key) of each unit to check; the key is None where no record says what
    the unit reads."""
    inputs = recorded_inputs(build_dir)
    units = []
    for entry in database(build_dir):
        path = os.path.realpath(entry["file"])
        # A unity build compiles a program's test files as one unit: it is checked as that unit
        # when one of them is ours.
        sources = unity_sources(path)
        rels = [os.path.relpath(os.path.realpath(f), TOP) for f in (sources if sources is not None else [path])]
        if not any(r.startswith(tuple(f + os.sep for f in FOLDERS)) and r.endswith((".cc", ".cpp")) for r in rels):
            continue
        flags, output = kept_flags(entry["command"])
        files = inputs.get(output) if inputs is not None and output is not None else None
        if files is not None and not reaches_annotations(files):
            continue
        units.append((path, flags, cache.key(path, flags, files)))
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
    return [(os.path.realpath(f), known.get(os.path.realpath(f), plain), None) for f in files]


def is_production(rel, folders=PLAIN_FOLDERS):
    name = os.path.basename(rel)
    return (rel.startswith(tuple(f + "/" for f in folders)) and name.endswith((".h", ".cc"))
            and "_test." not in name and "/testing/" not in "/" + rel and rel != WRAPPER)


def production_files(folders=PLAIN_FOLDERS):
    """Production sources and headers of `folders`, in a stable order."""
    for folder in folders:
        for root, dirs, names in os.walk(os.path.join(TOP, folder)):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(root, name)
                if is_production(os.path.relpath(path, TOP), folders):
                    yield path


def plain_mutexes(path):
    """`file:line: ...` for each line of `path` that names a standard mutex outside a comment."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    shown = os.path.relpath(path, TOP)
    return [f"{shown}:{n}: a plain {m.group(0)}: use platform::Mutex (platform/os/mutex.h) so the analysis sees it"
            for n, line in enumerate(lines, 1) for m in [PLAIN_MUTEX.search(line.split("//", 1)[0])] if m]


def check(unit):
    path, flags, _ = unit
    result = subprocess.run([CLANG, "-fsyntax-only", "-Wthread-safety", "-Werror", *flags, path],
                            capture_output=True, text=True)
    return path, result.returncode, result.stdout + result.stderr


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = argv[1]
    cache = ResultCache(build_dir)
    units = units_of_files(build_dir, argv[2:]) if len(argv) > 2 else units_of_tree(build_dir, cache)
    start = time.monotonic()
    plain = [hit for path in (argv[2:] if len(argv) > 2 else production_files()) for hit in plain_mutexes(path)]
    for hit in plain:
        print(f"thread safety: {hit}", file=sys.stderr)
    todo = [u for u in units if not cache.passed(u[2])]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for unit, (path, code, output) in zip(todo, pool.map(check, todo)):
            if code != 0:
                failed += 1
                print(f"thread safety: {os.path.relpath(path, TOP)} fails", file=sys.stderr)
                sys.stderr.write(output)
            else:
                cache.remember(unit[2])
    print(f"thread safety: {len(units)} units ({len(units) - len(todo)} passed before, unchanged), {failed} failing, "
          f"{len(plain)} plain mutexes, {time.monotonic() - start:.0f} s")
    return 1 if failed or plain else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

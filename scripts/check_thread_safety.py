#!/usr/bin/env python3
"""Clang's thread-safety analysis over the tree, and every C++ file compiled on its own: every
field's GUARDED_BY and every function's REQUIRES, EXCLUDES, ACQUIRE and RELEASE
(platform/thread_annotations.h) is checked by `clang++ -fsyntax-only -Wthread-safety -Werror`, with
the include paths and definitions of the compile commands of an existing build
(compile_commands.json).

  check_thread_safety.py BUILD_DIR            every C++ file of the tree the build compiles
  check_thread_safety.py BUILD_DIR FILE...    just these files

Each file is parsed alone with the flags of the target that compiles it (a file two targets
compile, once with each target's flags), a file of a unity batch with the batch's: a file that
only compiled inside a batch, after another that included what it uses, fails here.

A plain standard mutex carries no capability, so what it guards is out of the analysis' sight: a
production file of app/, kit/, platform/, engine/ or virus_worker/ (and any file named on the
command line) that declares one fails, platform/os/mutex.h aside, which wraps it. Tests, and what
lies in a testing/, test/ or tests/ folder, are not production files. Exits 1 when any file fails.

A file that passed is remembered by a key over clang's version, its flags and the content of every
file the build's dependency log (ninja -t deps) says its object reads (for a file of a unity batch,
what the whole batch reads), in BREVALO_CHECK_CACHE, by default ~/.cache/brevalo/thread-safety; so
a run over an unchanged tree parses nothing again, and any edit along a file's includes changes its
key. Files named on the command line, and files whose log entry is missing or stale, are always
parsed.

Parsing the standard library and GoogleTest again for every file would cost most of the run, so
files that share the definitions those headers can see (and -std, -pthread, -U, -include) are
parsed after a precompiled prelude, built once per run in a temporary folder: the C++ standard
headers and <gtest/gtest.h> / <gmock/gmock.h> that the group's sources include, with the templates
those headers instantiate for themselves already instantiated. A file that fails after the prelude
is parsed again without it, and that result counts, so a prelude never makes a file fail. What a
prelude cannot catch: a file that uses a standard or GoogleTest name without including its header
passes when another file of its group includes that header (the prelude provides it). A missing
include of a project or other third-party header is caught as before; BREVALO_CHECK_PCH=0 parses
every file plainly."""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CXX_SOURCES = (".cc", ".cpp", ".cxx")
PLAIN_FOLDERS = ("app", "kit", "platform", "engine", "virus_worker")
TEST_FOLDERS = ("testing", "test", "tests")
WRAPPER = "platform/os/mutex.h"
PLAIN_MUTEX = re.compile(r"\bstd::(?:recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b")
CLANG = os.environ.get("CLANGXX", "clang++")
# Flags that say what the code means (paths, definitions, language); the rest is g++'s business.
KEPT_WITH_VALUE = ("-I", "-isystem", "-include", "-D", "-U")
KEPT_PREFIXES = ("-I", "-isystem", "-D", "-U", "-std=")
# A group needs this many files to parse before a prelude pays for its build.
PRELUDE_MIN = int(os.environ.get("BREVALO_CHECK_PCH_MIN", "4"))
PRELUDE_THIRD_PARTY = ("gtest/gtest.h", "gmock/gmock.h")
ANGLE_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)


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


def is_ours(path):
    """A C++ file of the tree or generated into its build, not one of a fetched dependency."""
    rel = os.path.relpath(path, TOP)
    return rel.endswith(CXX_SOURCES) and not rel.startswith("..") and "/_deps/" not in "/" + rel


def compiled_files(build_dir):
    """(path, flags, object) for each C++ file the build compiles, once per set of flags: the
    sources of a unity batch each with the batch's flags and object."""
    seen, files = set(), []
    for entry in database(build_dir):
        path = os.path.realpath(os.path.join(entry.get("directory", build_dir), entry["file"]))
        flags, output = kept_flags(entry["command"])
        if output is not None and entry.get("directory"):
            output = os.path.relpath(os.path.join(entry["directory"], output), build_dir)
        sources = unity_sources(path)
        for source in (path,) if sources is None else map(os.path.realpath, sources):
            if is_ours(source) and (source, tuple(flags)) not in seen:
                seen.add((source, tuple(flags)))
                files.append((source, flags, output))
    return files


def units_of_tree(build_dir, cache):
    """(path, flags, cache key) of each file to check; the key is None where no record says what
    the file reads."""
    inputs = recorded_inputs(build_dir)
    return [(path, flags, cache.key(path, flags, inputs.get(output) if inputs and output else None))
            for path, flags, output in compiled_files(build_dir)]


def units_of_files(build_dir, files):
    known = {}
    try:
        for path, flags, _ in compiled_files(build_dir):
            known.setdefault(path, flags)
    except OSError:
        pass
    # A file outside the build (a fixture) needs only the top of the tree.
    plain = ["-I", TOP, "-std=c++20", "-pthread"]
    return [(os.path.realpath(f), known.get(os.path.realpath(f), plain), None) for f in files]


def is_production(rel, folders=PLAIN_FOLDERS):
    name = os.path.basename(rel)
    return (rel.startswith(tuple(f + "/" for f in folders)) and name.endswith((".h", ".cc"))
            and "_test." not in name and not set(rel.split("/")[:-1]) & set(TEST_FOLDERS) and rel != WRAPPER)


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


def standard_header(name):
    """A C++ standard library header (<vector>, <cstdio>): one word, no extension."""
    return re.fullmatch(r"[a-z_]+", name) is not None


def prelude_headers(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            names = ANGLE_INCLUDE.findall(f.read())
    except OSError:
        return set()
    return {n for n in names if standard_header(n) or n in PRELUDE_THIRD_PARTY}


def split_flags(flags):
    """(flags a prelude must share, definitions), by -D name."""
    shared, defines = [], {}
    i = 0
    while i < len(flags):
        word = flags[i]
        if word == "-D" or (word.startswith("-D") and len(word) > 2):
            value = flags[i + 1] if word == "-D" else word[2:]
            defines[value.split("=", 1)[0]] = value
            i += 2 if word == "-D" else 1
            continue
        if word in ("-I", "-isystem"):
            i += 2
            continue
        if not word.startswith("-I"):
            shared.append(word)
            if word in KEPT_WITH_VALUE and i + 1 < len(flags):
                shared.append(flags[i + 1])
                i += 1
        i += 1
    return tuple(shared), defines


class Preludes:
    """Precompiled preludes of groups of units, in a temporary folder of their own."""

    def __init__(self, units):
        self.folder = tempfile.mkdtemp(prefix="thread-safety-pch-")
        self.of_unit = {}
        self.builds = []
        if os.environ.get("BREVALO_CHECK_PCH", "1") == "0":
            return
        base = {}
        for unit in units:
            shared, defines = split_flags(unit[1])
            base.setdefault(shared, []).append((unit, defines))
        for shared, members in base.items():
            if len(members) < PRELUDE_MIN:
                continue
            headers = set().union(*(prelude_headers(unit[0]) for unit, _ in members))
            if not headers:
                continue
            # Only the definitions the prelude's headers name can change what it means; the rest
            # split no group.
            text = self._prelude_text(shared, sorted(headers))
            if text is None:
                continue
            groups = {}
            for unit, defines in members:
                seen = tuple(sorted(v for name, v in defines.items() if re.search(rf"\b{re.escape(name)}\b", text)))
                groups.setdefault(seen, []).append(unit)
            for seen, group in groups.items():
                if len(group) < PRELUDE_MIN:
                    continue
                index = len(self.builds)
                source = os.path.join(self.folder, f"prelude_{index}.h")
                with open(source, "w", encoding="utf-8") as f:
                    f.write("".join(f"#include <{h}>\n" for h in sorted(headers)))
                pch = source + ".pch"
                flags = [*shared, *(f"-D{v}" for v in seen)]
                # Templates the headers instantiate for themselves are instantiated once, in the prelude,
                # rather than again after every file.
                self.builds.append((index, [CLANG, "-x", "c++-header", "-fpch-instantiate-templates", *flags, source,
                                        "-o", pch], pch))
                for unit in group:
                    self.of_unit[id(unit)] = index
        self.built = {}

    @staticmethod
    def _prelude_text(shared, headers):
        """The text of every file the prelude reads, without definitions of the group's own."""
        listing = subprocess.run([CLANG, "-x", "c++", *shared, "-M", "-"], input="".join(
            f"#include <{h}>\n" for h in headers), capture_output=True, text=True)
        if listing.returncode != 0:
            return None
        texts = []
        for name in listing.stdout.replace("\\\n", " ").split()[1:]:
            try:
                with open(name, encoding="utf-8", errors="replace") as f:
                    texts.append(f.read())
            except OSError:
                pass
        return "\n".join(texts)

    def build(self, pool):
        def one(build):
            index, command, pch = build
            ok = subprocess.run(command, capture_output=True).returncode == 0
            return index, pch if ok else None
        self.built = dict(pool.map(one, self.builds))

    def of(self, unit):
        index = self.of_unit.get(id(unit))
        return None if index is None else self.built.get(index)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def parse(path, flags, pch=None):
    prelude = ["-include-pch", pch] if pch else []
    return subprocess.run([CLANG, "-fsyntax-only", "-Wthread-safety", "-Werror", *prelude, *flags, path],
                          capture_output=True, text=True)


def check(unit, pch=None):
    path, flags, _ = unit
    result = parse(path, flags, pch)
    if result.returncode != 0 and pch:
        result = parse(path, flags)  # what the prelude changed (or refused) does not count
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
    # As many parses as the cores this process may run on (CI pins its jobs to some).
    preludes = Preludes(todo)
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0)) or 2) as pool:
            preludes.build(pool)
            results = pool.map(lambda unit: check(unit, preludes.of(unit)), todo)
            for unit, (path, code, output) in zip(todo, results):
                if code != 0:
                    failed += 1
                    print(f"thread safety: {os.path.relpath(path, TOP)} fails", file=sys.stderr)
                    sys.stderr.write(output)
                else:
                    cache.remember(unit[2])
    finally:
        preludes.close()
    print(f"thread safety: {len(units)} files ({len(units) - len(todo)} passed before, unchanged), {failed} failing, "
          f"{len(plain)} plain mutexes, {len(preludes.built)} preludes, {time.monotonic() - start:.0f} s")
    return 1 if failed or plain else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

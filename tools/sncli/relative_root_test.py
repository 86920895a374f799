#!/usr/bin/env python3
"""The driver on a relative root reports what it reports on the same root given absolute.

usage: relative_root_test.py SNCLI
Runs the large-file and duplicate scans of a fixture tree from its parent folder, once with the
root relative and once absolute, and compares rows and counters; the duplicate groups are also
compared with those of `jdupes -r`.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMINGS = re.compile(r" \w+_us=\d+")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def make_tree(base):
    tree = os.path.join(base, "tree")
    pattern = bytes(range(256)) * 64
    for i in range(30):
        for copy in range(1 + i % 3):
            path = os.path.join(tree, "d%d" % copy, "s%d" % (i % 4), "f%d.bin" % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(pattern[i:] + bytes([i]))
    with open(os.path.join(tree, "big.iso"), "wb") as f:
        f.truncate(11 << 20)
    with open(os.path.join(tree, "name with \\ backslash"), "wb") as f:
        f.write(pattern[3:] + bytes([3]))
    return tree


def scan(sncli, mode, root, base):
    proc = subprocess.run([sncli, "--mode", mode, "--home", os.path.join(base, "home"), root], cwd=base,
                          capture_output=True, text=True, errors="surrogateescape", timeout=300)
    lines = [TIMINGS.sub("", line) for line in proc.stdout.splitlines()]
    return proc.returncode, lines


ESCAPE = re.compile(rb"\\(\\|x([0-9A-F]{2}))")


def unescaped(text):
    """A path as the row prints it (a backslash as \\\\, a control or foreign byte as \\xNN) back to its name."""
    raw = text.encode("utf-8", "surrogateescape")
    raw = ESCAPE.sub(lambda m: bytes([int(m.group(2), 16)]) if m.group(2) else b"\\", raw)
    return raw.decode("utf-8", "surrogateescape")


def groups_of(lines):
    groups = {}
    for line in lines:
        m = re.match(r"^row \d+ id=\d+ group=(\d+) .* text1=(.*?) text2=", line)
        if m:
            groups.setdefault(m.group(1), set()).add(unescaped(m.group(2)))
    return {frozenset(g) for g in groups.values() if len(g) > 1}


def jdupes_groups(root, cwd):
    out = subprocess.run(["jdupes", "-r", "-q", root], cwd=cwd, capture_output=True, text=True,
                         errors="surrogateescape").stdout
    groups = set()
    for block in out.strip("\n").split("\n\n"):
        paths = [os.path.join(cwd, p) for p in block.splitlines() if p]
        if len(paths) > 1:
            groups.add(frozenset(paths))
    return groups


def main():
    sncli = sys.argv[1]
    if not os.access(sncli, os.X_OK):
        print("driver %s not built: skipped" % sncli)
        return 77
    base = os.path.realpath(tempfile.mkdtemp(prefix="brevalo-relative-"))
    try:
        tree = make_tree(base)
        for mode in ("large", "dup"):
            code_abs, absolute = scan(sncli, mode, tree, base)
            check(code_abs == 0, "%s: absolute root exit %d" % (mode, code_abs))
            rows = [line for line in absolute if line.startswith("row ")]
            check(len(rows) > 0, "%s: no rows for the absolute root" % mode)
            for relative in ("tree", "./tree/", "tree/../tree"):
                code, lines = scan(sncli, mode, relative, base)
                check(code == 0, "%s %s: exit %d" % (mode, relative, code))
                check(lines == absolute, "%s %s: output differs from the absolute root's" % (mode, relative))
                for line in lines:
                    m = re.search(r" text1=(.*?) text2=", line)
                    if m:
                        check(m.group(1).startswith(tree + "/"), "%s %s: path %r" % (mode, relative, m.group(1)))
            if mode == "dup":
                expected = jdupes_groups("tree", base)
                check(len(expected) >= 20, "jdupes found %d groups" % len(expected))
                check(groups_of(scan(sncli, mode, "tree", base)[1]) == expected, "groups differ from jdupes -r")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What a cached duplicate rescan touches, seen from outside with strace on the driver.

usage: dup_rescan_driver_test.py SNCLI
Exits 77 (skipped) when the driver is not built or strace is missing.

1. A rescan of an unchanged tree opens no file of the tree (folders are listed, nothing else),
   reports the same rows, and saves a cache that differs from the loaded one only in the
   examined entries' cached-at, written with one write and one fsync of the temporary file.
2. A rescan of part of the tree refreshes only that part's entries; the others stay as they were.
3. After one file of a duplicate group changes, the rescan opens that file and no other.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

CACHE = ".cache/Orvantis/Brevalo/cache/duplicate-hashes-v1.bin"
# The leak checker cannot run under ptrace; the untraced scans still check for leaks.
LEAKS_OFF = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")


def pattern(n, seed):
    out = bytearray(n)
    x = seed * 2654435761 % 2**32 or 1
    for i in range(n):
        x = (x * 1103515245 + 12345) % 2**31
        out[i] = x >> 16 & 0xFF
    return bytes(out)


def make_tree(root):
    """Small and large duplicates, same-size strangers, files equal but for the middle, a hard link."""
    files = {}
    big = pattern(300_000, 1)
    mid = pattern(9_000, 2)
    mid_changed = bytearray(mid)
    mid_changed[4500] ^= 0x40
    small = pattern(120, 3)
    files["a/big-1"] = big
    files["b/big-2"] = big
    files["a/mid-1"] = mid
    files["b/mid-2"] = mid
    files["b/mid-3"] = mid
    files["a/mid-middle"] = bytes(mid_changed)
    files["a/small-1"] = small
    files["b/small-2"] = small
    files["a/same-1"] = pattern(5_000, 4)
    files["b/same-2"] = pattern(5_000, 5)
    for i in range(30):
        files["b/unique/%02d" % i] = pattern(2_000 + 13 * i, 100 + i)
    # Pairs of tiny files carry 300-digit keys: a cache file far larger than any write buffer.
    for i in range(200):
        files["a/tiny/%03d" % i] = files["c/tiny/%03d" % i] = pattern(1 + i % 150, 1000 + i)
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.link(os.path.join(root, "a/mid-1"), os.path.join(root, "b/mid-link"))


def decode_cache(path):
    """entries {key: (size, ticks, cached_at, sample, hash)} of a cache file, in file order."""
    data = open(path, "rb").read()
    assert data[:8] == b"BRDCACH3", "not a cache file"
    (count,) = struct.unpack_from("<I", data, 8)
    pos, entries = 12, {}
    for _ in range(count):
        (units,) = struct.unpack_from("<I", data, pos)
        pos += 4
        key = data[pos:pos + 2 * units].decode("utf-16-le", "surrogatepass")
        pos += 2 * units
        size, ticks, cached_at, slen = struct.unpack_from("<qQQI", data, pos)
        pos += 28
        sample = data[pos:pos + slen]
        pos += slen
        (hlen,) = struct.unpack_from("<I", data, pos)
        pos += 4
        digest = data[pos:pos + hlen]
        pos += hlen
        entries[key] = (size, ticks, cached_at, sample, digest)
    assert pos == len(data), "bytes after the last entry"
    return entries


def rows(output):
    return [line for line in output.splitlines() if line.startswith("row ")]


class Driver:
    def __init__(self, sncli, home, work):
        self.sncli, self.home, self.work = sncli, home, work
        self.traces = 0

    def scan(self, root):
        out = subprocess.run([self.sncli, "--mode", "dup", "--root", root, "--home", self.home],
                             check=True, capture_output=True, text=True, errors="surrogateescape").stdout
        return rows(out)

    def traced_scan(self, root):
        """Rows and the trace lines of a scan run under strace."""
        self.traces += 1
        log = os.path.join(self.work, "trace-%d.txt" % self.traces)
        out = subprocess.run(["strace", "-f", "-qq", "-s", "0", "-o", log,
                              "-e", "trace=open,openat,openat2,creat,write,fsync,fdatasync,close,rename",
                              self.sncli, "--mode", "dup", "--root", root, "--home", self.home],
                             check=True, capture_output=True, text=True, errors="surrogateescape",
                             env=dict(os.environ, ASAN_OPTIONS=LEAKS_OFF)).stdout
        return rows(out), open(log, errors="surrogateescape").read().splitlines()


OPEN = re.compile(r'^(\d+)\s+(?:open|openat|openat2|creat)\((AT_FDCWD, |\d+, )?"([^"]*)"(?:, ([^,)]*))?.*=\s*(-?\d+)')
CALL = re.compile(r'^(\d+)\s+(write|fsync|fdatasync|close)\((\d+)')


def opened_files(trace, tree):
    """Paths of the tree opened other than as folders (the walk lists folders)."""
    out = []
    for line in trace:
        m = OPEN.match(line)
        if not m:
            continue
        beside_folder, path, flags = m.group(2) not in (None, "AT_FDCWD, "), m.group(3), m.group(4) or ""
        if "O_DIRECTORY" in flags:
            continue
        if path == tree or path.startswith(tree + "/") or (beside_folder and not path.startswith("/")):
            out.append(path)  # a relative name beside an open folder may be a file of the tree
    return out


def save_calls(trace):
    """(writes, fsyncs) on the temporary cache file between its open and its close."""
    fd = pid = None
    writes = fsyncs = 0
    for line in trace:
        m = OPEN.match(line)
        if m and ".bin.tmp-" in m.group(3) and int(m.group(5)) >= 0:
            assert fd is None, "one temporary file per save"
            pid, fd = m.group(1), m.group(5)
            continue
        m = CALL.match(line)
        if fd is None or not m or m.group(1) != pid or m.group(3) != fd:
            continue
        if m.group(2) == "write":
            writes += 1
        elif m.group(2) in ("fsync", "fdatasync"):
            fsyncs += 1
        elif m.group(2) == "close":
            fd = "closed"
    assert fd == "closed", "the temporary file was opened and closed"
    return writes, fsyncs


def check(condition, message):
    if not condition:
        print("FAIL:", message)
        sys.exit(1)


def differs_only_in_cached_at(before, after, examined):
    check(set(before) == set(after), "the rescan keeps exactly the same keys")
    for key, old in before.items():
        new = after[key]
        check(new[:2] == old[:2] and new[3:] == old[3:], "only cached-at may change: %s" % key)
        if examined(key):
            check(new[2] > old[2], "an examined entry's cached-at is refreshed: %s" % key)
        else:
            check(new[2] == old[2], "an entry the scan did not examine is kept as it was: %s" % key)


def main():
    sncli = sys.argv[1]
    if not os.access(sncli, os.X_OK) or shutil.which("strace") is None:
        print("skipped: driver or strace missing")
        return 77
    work = tempfile.mkdtemp(prefix="brevalo-dup-rescan-")
    try:
        tree, home = os.path.join(work, "tree"), os.path.join(work, "home")
        make_tree(tree)
        driver = Driver(sncli, home, work)
        cache = os.path.join(home, CACHE)

        first = driver.scan(tree)
        check(len(first) == 7 + 400, "two large, three middling (the hard link once), two small, tiny pairs: %d rows"
              % len(first))
        loaded = decode_cache(cache)
        check(any(k.endswith("/a/big-1") and v[4] for k, v in loaded.items()), "large files are hashed whole")

        # 1. Unchanged tree: nothing of it opened, same rows, one write and one fsync.
        again, trace = driver.traced_scan(tree)
        check(again == first, "the cached rescan reports the same rows")
        check(opened_files(trace, tree) == [], "no file of the tree opened: %s" % opened_files(trace, tree)[:5])
        check(save_calls(trace) == (1, 1), "the cache is saved with one write and one fsync: %s" % (save_calls(trace),))
        saved = decode_cache(cache)
        differs_only_in_cached_at(loaded, saved, lambda key: True)

        # 2. Part of the tree: the scan examines the files of the part that share a size with
        # another file of the part; only their entries are refreshed.
        part = os.path.join(tree, "b")
        driver.scan(part)
        partly = decode_cache(cache)
        sizes = [v[0] for k, v in saved.items() if k.startswith(part + "/")]
        examined = {k for k, v in saved.items() if k.startswith(part + "/") and sizes.count(v[0]) >= 2}
        check(len(examined) == 3, "the part's three middling files: %s" % sorted(examined))
        differs_only_in_cached_at(saved, partly, lambda key: key in examined)

        # 3. One file of a group changes (same size, other bytes in the middle, new time).
        changed = os.path.join(tree, "b/mid-3")
        data = bytearray(open(changed, "rb").read())
        data[4500] ^= 0x01
        with open(changed, "wb") as f:
            f.write(data)
        os.utime(changed, ns=(os.stat(changed).st_atime_ns, os.stat(changed).st_mtime_ns + 10**9))
        after, trace = driver.traced_scan(tree)
        # Named by its whole path, or (reached from the scan root with no link below it) by the rest.
        check(sorted(set(opened_files(trace, tree))) in ([changed], [os.path.relpath(changed, tree)]),
              "only the changed file is read again: %s" % sorted(set(opened_files(trace, tree))))
        check(not any(changed in row for row in after), "the changed file left its group")
        check(len(after) == len(first) - 1, "every other row stays")
        check(len(decode_cache(cache)) == len(saved), "the changed file keeps its one entry")
        print("ok")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Builds the benchmark tree and database for the virus worker benchmark.

tree/: copies of Debian's clamav-testfiles, plus generated text and binary files of mixed sizes,
some carrying a marker that the database detects. database/bench.ndb: the marker, a signature
of clam.exe's code and many random byte signatures, so the matcher has real work to do.
"""
import hashlib
import os
import random
import shutil
import sys

MARKER = b"SARNOVEL-BENCH-THREAT-MARKER-51c2"
TESTFILES = "/usr/share/clamav-testfiles"


def main(out, copies, small, large, random_sigs):
    rng = random.Random(20261213)
    tree = os.path.join(out, "tree")
    db = os.path.join(out, "database")
    certs = os.path.join(out, "certs")
    for d in (tree, db, certs):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for c in range(copies):
        dst = os.path.join(tree, "testfiles-%03d" % c)
        shutil.copytree(TESTFILES, dst)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"disk", b"clean", b"cache", b"report", b"\n"]
    for i in range(small):
        folder = os.path.join(tree, "small", "%02d" % (i % 50))
        os.makedirs(folder, exist_ok=True)
        size = rng.randint(512, 16384)
        body = b" ".join(rng.choice(words) for _ in range(size // 5))
        if i % 97 == 0:
            body += MARKER
        with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
            f.write(body)
    for i in range(large):
        folder = os.path.join(tree, "large")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "b%03d.bin" % i), "wb") as f:
            f.write(rng.randbytes(rng.randint(256 * 1024, 2 * 1024 * 1024)))
    with open(os.path.join(TESTFILES, "clam.exe"), "rb") as f:
        clam = f.read()
    lines = ["Sarnovel.Bench.Marker:0:*:" + MARKER.hex(), "Sarnovel.Bench.ClamExe:0:*:" + clam[0x1F8:0x218].hex()]
    for i in range(random_sigs):
        lines.append("Sarnovel.Bench.Random%05d:0:*:%s" % (i, rng.randbytes(16).hex()))
    with open(os.path.join(db, "bench.ndb"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(certs, "clamav.crt"), "w") as f:
        f.write("benchmark certificate\n")
    files = sum(len(fs) for _, _, fs in os.walk(tree))
    print("prepared %d files, %d signatures in %s" % (files, len(lines), out))


if __name__ == "__main__":
    out = sys.argv[1]
    copies = int(os.environ.get("BENCH_TESTFILE_COPIES", "40"))
    small = int(os.environ.get("BENCH_SMALL_FILES", "6000"))
    large = int(os.environ.get("BENCH_LARGE_FILES", "60"))
    sigs = int(os.environ.get("BENCH_RANDOM_SIGNATURES", "5000"))
    main(out, copies, small, large, sigs)

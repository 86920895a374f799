#!/usr/bin/env python3
"""Makes a reproducible tree for the duplicate-scan benchmark.

dup_make_tree.py DIR --files N --mean-bytes B [--seed S]

Per 100 files: 40 unique, 24 in groups of exact duplicates (2 to 4 copies in different
folders), 12 same-size files with other content, 10 pairs equal except in the middle (equal
head and tail blocks), 6 hard links, 4 symbolic links, 4 empty files. Sizes are log-uniform
between 1 byte and 8 x the mean (about the mean on average). Files go into folders of at most 200.
"""
import argparse
import math
import os
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--files", type=int, required=True)
    ap.add_argument("--mean-bytes", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    made = 0
    folder_files = [0]
    total = 0

    def size():
        # log-uniform on [1, 8*mean] has mean (8m-1)/ln(8m) ... scaled to land near the mean
        hi = 8 * args.mean_bytes
        s = int(math.exp(rng.uniform(0, math.log(hi))))
        return max(1, int(s * args.mean_bytes * math.log(hi) / (hi - 1)))

    def path():
        if folder_files[0] >= 200:
            folder_files[0] = 0
        folder_files[0] += 1
        d = os.path.join(args.dir, "d%03d" % (made // 200 % 1000), "s%03d" % (made // 200000))
        os.makedirs(d, exist_ok=True)
        return os.path.join(d, "f%07d.bin" % made)

    def write(content):
        nonlocal made, total
        p = path()
        with open(p, "wb") as f:
            f.write(content)
        made += 1
        total += len(content)
        return p

    while made < args.files:
        kind = rng.randrange(100)
        if kind < 40:
            write(rng.randbytes(size()))
        elif kind < 64:
            content = rng.randbytes(size())
            for _ in range(rng.randint(2, 4)):
                write(content)
        elif kind < 76:
            n = size()
            write(rng.randbytes(n))
            write(rng.randbytes(n))
        elif kind < 86:
            n = max(size(), 20000)
            a = bytearray(rng.randbytes(n))
            write(bytes(a))
            a[n // 2] ^= 0x55
            write(bytes(a))
        elif kind < 92:
            p = write(rng.randbytes(size()))
            q = path()
            os.link(p, q)
            made += 1
        elif kind < 96:
            p = write(rng.randbytes(size()))
            q = path()
            os.symlink(p, q)
            made += 1
        else:
            write(b"")
    print("made %d entries, %.1f MB in %s" % (made, total / 1e6, args.dir))


if __name__ == "__main__":
    main()

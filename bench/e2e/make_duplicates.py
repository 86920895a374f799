"""Makes the duplicate-clean benchmark's tree: FILES small files in FILES/2 pairs, each pair with
bytes of its own, the two copies under "a/" and "b/" in folders of at most 100 files. Run again
on a cleaned tree, it writes back only the copies that are missing, so every round cleans the
same rows. usage: make_duplicates.py ROOT FILES"""

import os
import sys

SIZE = 512


def pair_bytes(i):
    return (b"%08d" % i) * (SIZE // 8)


def make(root, files):
    """The tree of `files` duplicates under `root`; gives how many files it wrote."""
    pairs = files // 2
    written = 0
    for i in range(pairs):
        data = None
        for side in ("a", "b"):
            path = os.path.join(root, side, "d%04d" % (i // 100), "f%06d.bin" % i)
            if os.path.exists(path):
                continue
            if data is None:
                data = pair_bytes(i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            written += 1
    return written


def count(root):
    return sum(len(names) for _, _, names in os.walk(root))


def main():
    root, files = sys.argv[1], int(sys.argv[2])
    written = make(root, files)
    print("tree: %d duplicate files of %d bytes in %d pairs under %s (%d written)" %
          (files // 2 * 2, SIZE, files // 2, root, written))


if __name__ == "__main__":
    main()

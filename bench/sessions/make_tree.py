#!/usr/bin/env python3
"""Generates the data of the session benchmarks.

  make_tree.py large DEST [--files 200000 --large 200 --folders 2000]
      FILES small files and LARGE sparse 11 MiB files (large-file rows) spread over FOLDERS
      folders. A large-file scan of it walks every file and reports LARGE rows; with
      --large 200000 --files 0 it gives a 200,000-row report at no disk cost.
Existing DEST is replaced.
"""
import argparse
import os
import shutil

LARGE = 11 * 1024 * 1024


def main():
    p = argparse.ArgumentParser()
    p.add_argument("kind", choices=["large"])
    p.add_argument("dest")
    p.add_argument("--files", type=int, default=200000)
    p.add_argument("--large", type=int, default=200)
    p.add_argument("--folders", type=int, default=2000)
    a = p.parse_args()
    shutil.rmtree(a.dest, ignore_errors=True)
    folders = []
    for i in range(a.folders):
        path = os.path.join(a.dest, "g%02d" % (i % 50), "d%05d" % i)
        os.makedirs(path)
        folders.append(path)
    for i in range(a.files):
        with open(os.path.join(folders[i % len(folders)], "f%07d.txt" % i), "wb") as f:
            f.write(b"x" * (i % 512))
    for i in range(a.large):
        with open(os.path.join(folders[(i * 7) % len(folders)], "big%07d.iso" % i), "wb") as f:
            f.truncate(LARGE)


if __name__ == "__main__":
    main()

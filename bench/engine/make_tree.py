#!/usr/bin/env python3
"""Generates the data of the engine benchmarks.

  make_tree.py walk DEST [--files 200000 --folders 4000 --large 0]
      a tree of FOLDERS folders (nested up to four deep) holding FILES small files, LARGE of
      them replaced by sparse files of 10 to 100 MiB (for the large-file scan).
  make_tree.py junk HOME [--files 100000]
      a home with the caches the shipped rules file sweeps, holding FILES files in all; the
      swept folders are listed in junk-folders.txt beside HOME.
  make_tree.py clean DEST [--files 50000]
      FILES small files in 500 folders, for removal.
Existing DEST is replaced. File sizes vary from 0 to 4 KiB; times are spread over a year.
"""
import argparse
import os
import random
import shutil
import time


def write_files(folders, count, rng):
    now = time.time()
    for i in range(count):
        folder = folders[i % len(folders)]
        path = os.path.join(folder, "f%06d.%s" % (i, rng.choice(["txt", "bin", "jpg", "log", "tmp"])))
        with open(path, "wb") as f:
            f.write(b"x" * rng.randint(0, 4096))
        t = now - rng.randint(0, 365 * 86400)
        os.utime(path, (t, t))


def nested_folders(dest, count, rng):
    folders = [dest]
    for i in range(count - 1):
        parent = folders[rng.randrange(max(1, len(folders) // 4))] if i > 8 else dest
        path = os.path.join(parent, "d%05d" % i)
        os.makedirs(path)
        folders.append(path)
    return folders


# The folders the shipped rules sweep, as they lie in a home.
JUNK_FOLDERS = [
    ".cache/thumbnails", ".cache/fontconfig", ".cache/mesa_shader_cache",
    ".cache/mozilla/firefox/abc.default-release/cache2", ".cache/google-chrome/Default/Cache",
    ".cache/chromium/Default/Cache", ".cache/microsoft-edge/Default/Cache", ".cache/thunderbird/xyz.default/cache2",
    ".cache/pip", ".npm/_cacache", ".cache/yarn", ".cache/go-build", ".gradle/caches/build-cache-1",
    ".cargo/registry/cache", "Downloads",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["walk", "junk", "clean"])
    parser.add_argument("dest")
    parser.add_argument("--files", type=int)
    parser.add_argument("--folders", type=int, default=4000)
    parser.add_argument("--large", type=int, default=0)
    args = parser.parse_args()
    rng = random.Random(1)
    if os.path.exists(args.dest):
        shutil.rmtree(args.dest)
    os.makedirs(args.dest)
    if args.kind == "walk":
        folders = nested_folders(args.dest, args.folders, rng)
        write_files(folders, args.files or 200000, rng)
        for i in range(args.large):
            with open(os.path.join(folders[rng.randrange(len(folders))], "large%04d.img" % i), "wb") as f:
                f.truncate(rng.randint(10, 100) << 20)
    elif args.kind == "junk":
        folders = []
        for rel in JUNK_FOLDERS:
            base = os.path.join(args.dest, rel)
            for k in range(20):
                path = os.path.join(base, "s%02d" % k)
                os.makedirs(path)
                folders.append(path)
        write_files(folders, args.files or 100000, rng)
        os.makedirs(os.path.join(args.dest, "Documents"))
        # What the bare walk of the benchmark visits: the same folders.
        with open(os.path.join(os.path.dirname(os.path.abspath(args.dest)), "junk-folders.txt"), "w") as f:
            f.write("".join(os.path.join(os.path.abspath(args.dest), rel) + "\n" for rel in JUNK_FOLDERS))
    else:
        folders = []
        for k in range(500):
            path = os.path.join(args.dest, "g%03d" % k)
            os.makedirs(path)
            folders.append(path)
        write_files(folders, args.files or 50000, rng)


if __name__ == "__main__":
    main()

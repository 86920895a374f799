#!/usr/bin/env python3
"""Writes the home folder of the junk-flow benchmark: 200,000 small files under
.cache/thumbnails in 2,000 folders of 100, and a rules file that sweeps that one folder.
usage: make_junk_tree.py OUT_FOLDER [--files N]
"""
import argparse
import os


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=200000)
    parser.add_argument("--per-folder", type=int, default=100)
    args = parser.parse_args()
    home = os.path.join(args.out, "home")
    for n in range(args.files):
        folder = os.path.join(home, ".cache", "thumbnails", "f%05d" % (n // args.per_folder))
        if n % args.per_folder == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "t%06d.png" % n), "wb") as f:
            f.write(b"x" * (1 + n % 512))
    with open(os.path.join(args.out, "rules.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<Root>\n'
                '  <Category DisplayName="Page_JunkFiles_Report_Category_SystemCaches">\n'
                '    <Folder Path="{UserHome}/.cache/thumbnails" DisplayName="Page_JunkFiles_Report_Cache"/>\n'
                '  </Category>\n</Root>\n')


if __name__ == "__main__":
    main()

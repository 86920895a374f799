#!/usr/bin/env python3
"""Writes the rows of a large junk report for bench_report_rows.

One line per group ("G <name>") followed by its files ("I <size> <path>"): 2,000 groups of 100
files (200,000 rows; 202,000 with the group lines when every group is open). Names mix Latin,
Chinese and Korean so the report fonts of every script are in use.
"""
import argparse
import random


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--items", type=int, default=200000)
    parser.add_argument("--per-group", type=int, default=100)
    parser.add_argument("--seed", type=int, default=20261214)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    scripts = ["report", "\u7f13\u5b58", "\uce90\uc2dc"]
    with open(args.out, "w", encoding="utf-8") as out:
        for n in range(args.items):
            if n % args.per_group == 0:
                out.write("G cache-%05d\n" % (n // args.per_group))
            size = rng.randrange(1, 1 << 30)
            out.write("I %d /home/user/.cache/app-%05d/%s-%06d.tmp\n" % (size, n // args.per_group,
                                                                         scripts[n % 3], n))


if __name__ == "__main__":
    main()
